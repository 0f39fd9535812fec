"""Checks that the pixmorf this Python imports writes the same SVG bytes as
the x86-64 build: the cases of bench/check_identical.py on the pictures that
stay small (no 1080p photo, no 4000x4000 scan, which would take long under
emulation), compared with the hashes recorded in bench/identical_hashes.json.

    PYTHON scripts/cross/same_svg.py --images DIR

Exit status 1 when any document differs.
"""

import argparse
import hashlib
import json
import os
import platform
import sys

BENCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench")
LARGE = ("photo-1080p.png", "scan-4000x4000.png")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--images", required=True, help="folder of the benchmark pictures")
    args = parser.parse_args()
    sys.path.insert(0, BENCH)
    from check_identical import CASES, HASH_FILE, case_name

    import pixmorf

    with open(HASH_FILE) as recorded_file:
        recorded = json.load(recorded_file)
    differing = []
    cases = [(picture, options) for picture, options in CASES if picture not in LARGE]
    for picture, options in cases:
        with open(os.path.join(args.images, picture), "rb") as source:
            data = source.read()
        svg = pixmorf.convert_raw_image_to_svg(data, img_format=picture.rsplit(".", 1)[1], **options)
        name = case_name(picture, options)
        if hashlib.sha256(svg.encode()).hexdigest() != recorded[name]:
            differing.append(name)
    print(f"same_svg: {platform.machine()}: {len(cases) - len(differing)} of {len(cases)} documents "
          f"byte-identical to the recorded x86-64 ones")
    for name in differing:
        print(f"same_svg: differs: {name}")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())

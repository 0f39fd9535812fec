#!/usr/bin/env python3
"""Checks that no function in cmdapp/src or glyphfoundry/src is more complex
than LIMIT (cyclomatic complexity, as lizard counts it), except the ones
listed in EXCEPTIONS with the reason they read better whole. Prints every
function over the limit that is not listed, and every listed one that is no
longer over it (so that the list does not outlive its reasons); exits 1 when
there is either.

    .venv/bin/python scripts/check_complexity.py
"""
from __future__ import annotations

import sys
from pathlib import Path

import lizard

ROOT = Path(__file__).resolve().parent.parent
FOLDERS = ("cmdapp/src", "glyphfoundry/src")
LIMIT = 30

# Function name (as lizard gives it) -> why it stays one function.
EXCEPTIONS = {
    "glyph::ClusterBuilder::pixel_step": (
        "the inner loop of the pixel pass, once per pixel: the run shortcut, the join of the clusters above "
        "and to the left, and the choice of the pixel's cluster read one set of neighbour colours and owners, "
        "and their order is behaviour (which cluster survives a join, which slot is reused next)"
    ),
    "glyph::NeighbourScan::scan": (
        "the merge pass's walk over the pixels of every cluster it merges: listing the pixels, finding the "
        "clusters next to them and counting the boundary share one pass over the chain and one set of locals, "
        "with shortcuts (a single pixel, a compact cluster read through its rectangle) that read best beside "
        "the rest"
    ),
    "pixmorf::decode_tga_checked": (
        "the TGA header is a flat list of fields, each checked against the format in the order the file "
        "gives them; split, the checks would be spread over functions that pass the whole header along"
    ),
    "pixmorf::decode_dib_checked": (
        "the bitmap header's fields checked in the file's order, as for TGA, then one dispatch on the depth "
        "and compression that the header allows"
    ),
}


def main() -> int:
    paths = [str(ROOT / folder) for folder in FOLDERS]
    over = {}
    for info in lizard.analyze(paths):
        for function in info.function_list:
            if function.cyclomatic_complexity > LIMIT:
                over[function.name] = (info.filename, function.start_line, function.cyclomatic_complexity)
    problems = 0
    for name, (filename, line, complexity) in sorted(over.items()):
        listed = "listed" if name in EXCEPTIONS else "NOT LISTED"
        print(f"{Path(filename).relative_to(ROOT)}:{line}: {name} complexity {complexity} ({listed})")
        problems += name not in EXCEPTIONS
    for name in sorted(set(EXCEPTIONS) - set(over)):
        print(f"{name} is listed but no longer over {LIMIT}: take it off the list")
        problems += 1
    print(f"{len(over)} functions over {LIMIT}, {problems} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

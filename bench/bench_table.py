#!/usr/bin/env python3
"""Binary mode against potrace, colour mode speed and memory, and growth, in one table.

    python bench/bench_table.py --images DIR [--repeat N] [--quick]

DIR holds the project's benchmark pictures (photographs, line art, the scan,
the hatch); the pictures that must be made (a dark wallpaper with a few light
holes, all-black and all-white pages) are generated in a temporary folder.

Binary: every picture is thresholded the way binary mode does it (red below
128 is black; alpha ignored) and written as PBM. pixmorf is the file call
convert_image_to_svg_py(pbm, svg, colormode="binary") with default options,
timed around the call (wall seconds, best of N, in a fresh process);
`potrace -s` is timed over its whole process on the same PBM (wall seconds,
best of N). Runs under 50 ms are repeated up to 5N times, as other load on
the machine distorts them most. The ratio column is pixmorf/potrace; the geometric mean of it
over the whole set is printed under the table.

Colour: the default call convert_raw_image_to_svg(file bytes), one fresh
process per run, wall seconds around the call (best of N), megapixels per
second, and the peak memory of the call in bytes per pixel: peak resident
size during the call (the peak is reset just before it) minus the resident
size before it, with the returned text still held, divided by the pixels.

Cutout: the same call with hierarchical="cutout", as the ratio of its time to
the default (stacked) call's.

Growth: the same call on the picture tiled two by two (four times the pixels,
the same content density), as the ratio of the times; both are written as
PNG (colour) or PBM (binary) from the same decoded pixels.
"""

import argparse
import math
import random
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from PIL import Image, ImageDraw

# One conversion in a fresh interpreter; prints seconds, then the peak bytes
# of the call above the resident size before it.
CHILD = """
import re, sys, time
import pixmorf

def status(field):
    with open("/proc/self/status") as f:
        return int(re.search(field + r":\\s+(\\d+)", f.read()).group(1)) * 1024

kind, source, target = sys.argv[1:4]
options = dict(option.split("=", 1) for option in sys.argv[4:])
if kind == "binary":
    started = time.perf_counter()
    pixmorf.convert_image_to_svg_py(source, target, colormode="binary")
    print(time.perf_counter() - started, 0)
else:
    with open(source, "rb") as f:
        data = f.read()
    before = status("VmRSS")
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the peak starts again from the current size
    started = time.perf_counter()
    svg = pixmorf.convert_raw_image_to_svg(data, **options)
    seconds = time.perf_counter() - started
    peak = status("VmHWM")
    print(seconds, peak - before, len(svg))
"""


def run_child(kind, source, target, options=()):
    out = subprocess.run([sys.executable, "-c", CHILD, kind, str(source), str(target), *options],
                         capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError(f"{kind} conversion of {source} failed: {out.stderr.strip()[-400:]}")
    fields = out.stdout.split()
    return float(fields[0]), int(fields[1])


# Runs of a few milliseconds suffer most from other load on the machine:
# they are repeated up to this many times as often while the best stays short.
SHORT_RUN = 0.05
SHORT_RUN_FACTOR = 5


def repeated(run, repeat):
    """The results of `repeat` runs, more for short ones; the first field is seconds."""
    results = [run() for _ in range(repeat)]
    while len(results) < SHORT_RUN_FACTOR * repeat and min(r[0] for r in results) < SHORT_RUN:
        results.append(run())
    return results


def best_child(kind, source, target, repeat, options=()):
    runs = repeated(lambda: run_child(kind, source, target, options), repeat)
    return min(r[0] for r in runs), min(r[1] for r in runs)


def potrace_seconds(pbm, target, repeat):
    def run():
        started = time.perf_counter()
        subprocess.run(["potrace", "-s", "-o", str(target), str(pbm)], check=True)
        return (time.perf_counter() - started,)
    return min(r[0] for r in repeated(run, repeat))


def thresholded(path, level=128):
    """Black where the stored red value is below `level`, as binary mode reads it."""
    red = Image.open(path).convert("RGBA").getchannel("R")
    return red.point(lambda v: 0 if v < level else 255).convert("1")


def dark_wallpaper(width=1920, height=1080):
    """Mostly dark, one region over most of the picture, a few light holes."""
    picture = Image.new("1", (width, height), 0)
    draw = ImageDraw.Draw(picture)
    rng = random.Random(17)
    for _ in range(12):
        x, y = rng.randrange(100, width - 300), rng.randrange(100, height - 300)
        draw.ellipse((x, y, x + rng.randrange(20, 200), y + rng.randrange(20, 200)), fill=1)
    draw.rectangle((0, height - 40, width, height), fill=1)  # a light band along the bottom
    return picture


def tiled(picture):
    """Four copies, two by two: four times the pixels, the same content."""
    tiles = Image.new(picture.mode, (2 * picture.width, 2 * picture.height))
    for x in (0, picture.width):
        for y in (0, picture.height):
            tiles.paste(picture, (x, y))
    return tiles


def binary_set(images):
    return {
        "photo 1920x1080, thresholded": lambda: thresholded(images / "photo-1080p.png"),
        "photo 4000x3000, thresholded": lambda: thresholded(images / "photo-4000x3000.jpg"),
        "photo 1920x1080, thresholded high (dark)": lambda: thresholded(images / "photo-1080p.png", 224),
        "dark wallpaper 1920x1080 (generated)": dark_wallpaper,
        "jukebox 1211x2000, transparent black": lambda: thresholded(images / "illustration-jukebox-alpha.png"),
        "all black 1920x1080": lambda: Image.new("1", (1920, 1080), 0),
        "all white 1920x1080": lambda: Image.new("1", (1920, 1080), 1),
        "scan 4000x4000": lambda: thresholded(images / "scan-4000x4000.png"),
        "line art graphviz 1800x1254": lambda: thresholded(images / "lineart-graphviz-unix.png"),
        "line art glove 1200x1496": lambda: thresholded(images / "lineart-baseball-glove.png"),
        "hatch 2000x2000": lambda: thresholded(images / "hatch-2000.png"),
    }


def noise(width=1920, height=1080):
    rng = random.Random(17)
    return Image.frombytes("RGB", (width, height), rng.randbytes(width * height * 3))


def colour_set(images):
    return {
        "photo 1920x1080 (jpg)": lambda: images / "photo-1080p.jpg",
        "photo 4000x3000 (jpg)": lambda: images / "photo-4000x3000.jpg",
        "illustration 2000x1689": lambda: images / "illustration-fastfood.png",
        "noise 1920x1080 (generated)": noise,
    }


# Growth is measured on pictures up to this size, so that the tiled one stays moderate.
GROWTH_MAX_PIXELS = 4_200_000


def binary_table(images, work, repeat):
    print("Binary: file call against potrace -s on the same PBM (wall seconds, best of "
          f"{repeat}; potrace over its whole process)\n")
    print("| picture | pixmorf | potrace -s | pixmorf/potrace | pixmorf Mpx/s | 2x2 tiled growth |")
    print("|---|---|---|---|---|---|")
    ratios = []
    for name, make in binary_set(images).items():
        picture = make()
        pbm = work / "binary.pbm"
        picture.save(pbm)
        pixels = picture.width * picture.height
        ours, _ = best_child("binary", pbm, work / "out.svg", repeat)
        theirs = potrace_seconds(pbm, work / "potrace.svg", repeat)
        ratio = ours / theirs
        ratios.append(ratio)
        growth = "-"
        if pixels <= GROWTH_MAX_PIXELS:
            tiled(picture).save(work / "tiled.pbm")
            four, _ = best_child("binary", work / "tiled.pbm", work / "out.svg", repeat)
            growth = f"{four / ours:.2f}x"
        print(f"| {name} | {ours * 1000:.1f} ms | {theirs * 1000:.1f} ms | {ratio:.2f} | "
              f"{pixels / 1e6 / ours:.0f} | {growth} |", flush=True)
    mean = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
    print(f"\nGeometric mean of pixmorf/potrace over {len(ratios)} pictures: {mean:.2f}; "
          f"slower than potrace on {sum(r > 1 for r in ratios)}\n")


def colour_table(images, work, repeat):
    print("Colour: default call convert_raw_image_to_svg(file bytes), fresh process per run "
          f"(wall seconds inside the call, best of {repeat})\n")
    print("| picture | seconds | Mpx/s | peak bytes per pixel | 2x2 tiled growth | cutout / stacked |")
    print("|---|---|---|---|---|---|")
    for name, make in colour_set(images).items():
        made = make()
        if isinstance(made, Path):
            source, picture = made, Image.open(made)
        else:
            source, picture = work / "colour.png", made
            picture.save(source)
        pixels = picture.width * picture.height
        seconds, peak = best_child("colour", source, work / "unused", repeat)
        cutout, _ = best_child("colour", source, work / "unused", repeat, ["hierarchical=cutout"])
        growth = "-"
        if pixels <= GROWTH_MAX_PIXELS:
            # Both as PNG from the same pixels, so that decoding costs the same per pixel.
            decoded = picture.convert("RGBA")
            decoded.save(work / "single.png")
            tiled(decoded).save(work / "tiled.png")
            single, _ = best_child("colour", work / "single.png", work / "unused", repeat)
            four, _ = best_child("colour", work / "tiled.png", work / "unused", repeat)
            growth = f"{four / single:.2f}x"
        print(f"| {name} | {seconds:.3f} s | {pixels / 1e6 / seconds:.1f} | {peak / pixels:.0f} | {growth} "
              f"| {cutout / seconds:.2f} |",
              flush=True)
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--images", type=Path, required=True, help="folder of the benchmark pictures")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--only", choices=["binary", "colour"], help="one of the two tables")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as temp:
        work = Path(temp)
        if args.only != "colour":
            binary_table(args.images, work, args.repeat)
        if args.only != "binary":
            colour_table(args.images, work, args.repeat)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Points that smoothing creates per pixel on uniform random RGB noise.

Noise gives the most outline per pixel that default settings meet, so these
figures bound the smoothing budget a conversion needs per pixel of its
picture. Each conversion runs in the smoothing_points tool (built with the
tests; found through PIXMORF_TEST_TOOLS, else build/tests), with default
settings in spline mode, traced on several threads and in order:

    python bench/bench_smoothing_points.py [--sizes 1920x1080 4000x3000] [--seeds 1 2]
    python bench/bench_smoothing_points.py --endless   # also time the failure of endless smoothing

Binary mode is left out: noise stops its clustering with "overflow" long
before any outline is smoothed. With --endless it also converts black and
white rings 8 pixels wide with length_threshold 0 (no outline ever converges)
and a million passes, which must fail with the memory limit, and prints how
long the failure takes.
"""
import argparse
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]

CASES = [("color", "stacked"), ("color", "cutout")]
THREADS = {"parallel": "0", "in order": "1"}


def find_tool(given):
    candidates = [Path(given)] if given else []
    if os.environ.get("PIXMORF_TEST_TOOLS"):
        candidates.append(Path(os.environ["PIXMORF_TEST_TOOLS"]) / "smoothing_points")
    candidates.append(ROOT / "build" / "tests" / "smoothing_points")
    for candidate in candidates:
        if candidate.is_file():
            return candidate
    sys.exit("smoothing_points not found: build the tests (scripts/test.sh) or pass --tool")


def run(tool, *arguments):
    process = subprocess.run([str(tool), *arguments], capture_output=True, text=True)
    if process.returncode not in (0, 1):
        raise RuntimeError(f"smoothing_points {' '.join(arguments)}: {process.stderr[-500:]}")
    return process.stdout.split(maxsplit=2) if process.returncode else process.stdout.split()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", help="path of the smoothing_points tool")
    parser.add_argument("--sizes", nargs="+", default=["1920x1080", "4000x3000"])
    parser.add_argument("--seeds", nargs="+", default=["1"])
    parser.add_argument("--endless", action="store_true", help="also time the failure of endless smoothing")
    args = parser.parse_args()
    tool = find_tool(args.tool)

    print(f"{'size':>10} {'colormode':>9} {'hierarchy':>9} {'threads':>8} {'seed':>4} "
          f"{'points':>12} {'per pixel':>9} {'seconds':>8}")
    worst = 0.0
    for size in args.sizes:
        for colormode, hierarchy in CASES:
            for threads_name, threads in THREADS.items():
                for seed in args.seeds:
                    fields = run(tool, size, colormode, hierarchy, threads, "4.0", "10", seed)
                    if fields[0] == "failed":
                        print(f"{size:>10} {colormode:>9} {hierarchy:>9} {threads_name:>8} {seed:>4} "
                              f"fails after {fields[1]} s: {fields[2].strip()}")
                        continue
                    _, points, per_pixel, seconds, _ = fields
                    worst = max(worst, float(per_pixel))
                    print(f"{size:>10} {colormode:>9} {hierarchy:>9} {threads_name:>8} {seed:>4} "
                          f"{int(points):>12} {float(per_pixel):>9.4f} {float(seconds):>8.2f}")
    print(f"most points per pixel: {worst:.4f}")

    if args.endless:
        print("\nrings, length_threshold 0, max_iterations 1000000 (must fail):")
        for size in ["64x64", *args.sizes]:
            for colormode, hierarchy in [*CASES, ("binary", "stacked")]:
                fields = run(tool, f"rings:8:{size}", colormode, hierarchy, "0", "0", "1000000")
                outcome = f"fails after {fields[1]} s: {fields[2].strip()}" if fields[0] == "failed" else "converts"
                print(f"{size:>10} {colormode:>9} {hierarchy:>9}  {outcome}")


if __name__ == "__main__":
    main()

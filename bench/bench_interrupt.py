#!/usr/bin/env python3
"""How soon Ctrl-C stops a long conversion.

    python bench/bench_interrupt.py PICTURE [--size 9000x7000] [--points 8]

The picture is scaled to the given size and handed to the module as BMP
bytes (or as a file, for the file function). For each kind of call, one run
measures the whole conversion; then SIGINT is sent at `points` moments spread
over that time, each to a fresh child, and the time from the signal to the
KeyboardInterrupt in the child is taken (both sides read the system's
monotonic clock). Columns: the call, the conversion's seconds, and the
median and largest stop latency.
"""
import argparse
import io
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

CHILD = r"""
import sys, time
import pixmorf
kind, picture, output = sys.argv[1:4]
data = open(picture, "rb").read()
calls = {
    "stacked": lambda: pixmorf.convert_raw_image_to_svg(data),
    "cutout": lambda: pixmorf.convert_raw_image_to_svg(data, hierarchical="cutout"),
    "binary": lambda: pixmorf.convert_raw_image_to_svg(data, colormode="binary"),
    "polygon": lambda: pixmorf.convert_raw_image_to_svg(data, mode="polygon"),
    "file": lambda: pixmorf.convert_image_to_svg_py(picture, output),
}
print("start", time.monotonic(), flush=True)
try:
    calls[kind]()
    print("finished", time.monotonic(), flush=True)
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
"""

KINDS = ["stacked", "cutout", "binary", "polygon", "file"]


def run(kind, picture, output, delay):
    """(seconds the call ran, latency of the stop or None when it finished first)."""
    child = subprocess.Popen([sys.executable, "-c", CHILD, kind, picture, output], stdout=subprocess.PIPE, text=True)
    word, started = child.stdout.readline().split()
    sent = None
    if delay is not None:
        time.sleep(max(0.0, float(started) + delay - time.monotonic()))
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
    word, ended = child.stdout.readline().split()
    child.wait()
    ran = float(ended) - float(started)
    return ran, (float(ended) - sent if word == "interrupted" else None)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("picture")
    parser.add_argument("--size", default="9000x7000")
    parser.add_argument("--points", type=int, default=8)
    parser.add_argument("--kinds", default=",".join(KINDS))
    arguments = parser.parse_args()
    from PIL import Image

    width, height = (int(side) for side in arguments.size.split("x"))
    with tempfile.TemporaryDirectory() as work:
        picture = os.path.join(work, "picture.bmp")
        image = Image.open(arguments.picture).convert("RGB").resize((width, height))
        buffer = io.BytesIO()
        image.save(buffer, format="BMP")
        with open(picture, "wb") as file:
            file.write(buffer.getvalue())
        del image, buffer
        output = os.path.join(work, "out.svg")
        print(f"{'call':10} {'seconds':>8} {'median stop':>12} {'largest stop':>13}")
        for kind in arguments.kinds.split(","):
            whole, _ = run(kind, picture, output, None)
            latencies = []
            for point in range(arguments.points):
                _, latency = run(kind, picture, output, whole * (point + 0.5) / arguments.points)
                if latency is not None:
                    latencies.append(latency)
            if latencies:
                print(f"{kind:10} {whole:8.2f} {statistics.median(latencies):11.3f}s {max(latencies):12.3f}s"
                      f"  ({len(latencies)} of {arguments.points} stopped)")


if __name__ == "__main__":
    main()

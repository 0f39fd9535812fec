"""Pixel arrays against pixel tuples, and conversions on two Python threads.

    python bench/array_input.py PICTURE [SECOND_PICTURE] [--repeat N]

1. For PICTURE (decoded with Pillow to an RGBA array, as a user would):
   input handling and whole call of convert_pixels_to_svg, given the tuples a
   user builds from the array, against convert_array_to_svg given the array.
   The tuple function's own input handling is timed by a call whose size does
   not match (it converts every tuple, then refuses); the array function's by
   a call refused after its checks, plus one copy of the array (what it takes
   from the buffer).
2. PICTURE and SECOND_PICTURE (default: PICTURE again) converted with
   convert_array_to_svg one after the other, then on two threads at once, in
   turns within one run.
Figures are the best of --repeat runs.
"""

import argparse
import threading
import time
import tracemalloc

import numpy as np
from PIL import Image

import pixmorf


def best_of(repeat, call):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def refused(call, error):
    try:
        call()
    except error:
        return
    raise AssertionError("the call was not refused")


def rgba_array(path):
    return np.asarray(Image.open(path).convert("RGBA"))


def tuples_of(array):
    return list(map(tuple, array.reshape(-1, 4).tolist()))


def compare_inputs(array, repeat):
    height, width = array.shape[:2]
    tuples = tuples_of(array)
    tracemalloc.start()
    tuples_of(array)
    tuple_bytes = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    wrong_size = (width, height + 1)
    rows = {
        "tuples: build from the array": best_of(repeat, lambda: tuples_of(array)),
        "tuples: convert_pixels_to_svg input handling": best_of(
            repeat, lambda: refused(lambda: pixmorf.convert_pixels_to_svg(tuples, wrong_size), Exception)),
        "tuples: convert_pixels_to_svg whole call": best_of(
            repeat, lambda: pixmorf.convert_pixels_to_svg(tuples, (width, height))),
        "array: convert_array_to_svg input handling": best_of(
            repeat, lambda: refused(lambda: pixmorf.convert_array_to_svg(array, filter_speckle=-1), OverflowError))
        + best_of(repeat, array.copy),
        "array: convert_array_to_svg whole call": best_of(repeat, lambda: pixmorf.convert_array_to_svg(array)),
    }
    print(f"{width}x{height} RGBA; the tuple list takes {tuple_bytes / 2**20:.0f} MiB at its peak")
    for name, seconds in rows.items():
        print(f"  {name:<46} {seconds:8.3f} s")


def compare_threads(first, second, repeat):
    def one_after_the_other():
        pixmorf.convert_array_to_svg(first)
        pixmorf.convert_array_to_svg(second)

    def on_two_threads():
        threads = [threading.Thread(target=pixmorf.convert_array_to_svg, args=(array,)) for array in (first, second)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

    serial, threaded = [], []
    for _ in range(repeat):  # in turns, so that other load weighs on both alike
        serial.append(best_of(1, one_after_the_other))
        threaded.append(best_of(1, on_two_threads))
    print("two pictures with convert_array_to_svg")
    print(f"  one after the other  {min(serial):8.3f} s")
    print(f"  on two threads       {min(threaded):8.3f} s   ({min(serial) / min(threaded):.2f}x)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("picture")
    parser.add_argument("second_picture", nargs="?")
    parser.add_argument("--repeat", type=int, default=3)
    arguments = parser.parse_args()
    first = rgba_array(arguments.picture)
    second = rgba_array(arguments.second_picture or arguments.picture)
    compare_inputs(first, arguments.repeat)
    compare_threads(first, second, arguments.repeat)


if __name__ == "__main__":
    main()

"""PIXMORF_NUM_THREADS sets how many threads a conversion may use: 1 keeps it
on the calling thread alone, other valid counts allow helper threads, and an
invalid value is ignored. The document never depends on it."""

import os
import subprocess
import sys


# In a fresh interpreter: converts a picture large enough for every parallel
# phase on a Python thread, watches the threads of the process meanwhile, and
# prints how many appeared besides the converting one, then the document's
# hash.
PROGRAM = r"""
import hashlib, os, threading
import pixmorf

side = 700
pixels = bytearray()
for y in range(side):
    pixels += bytes(((x // 9 * 40 + y // 11 * 70) % 256 if i < 3 else 255) for x in range(side) for i in range(4))
view = memoryview(pixels).cast("B", (side, side, 4))
# A sanitizer runtime starts a thread of its own with the first new thread:
# start one first, so that it is among the threads before.
warm_up = threading.Thread(target=lambda: None)
warm_up.start()
warm_up.join()
before = set(os.listdir("/proc/self/task"))
result = {}
def convert():
    result["thread"] = str(threading.get_native_id())
    result["text"] = pixmorf.convert_array_to_svg(view)
worker = threading.Thread(target=convert)
worker.start()
seen = set()
while worker.is_alive():
    seen.update(os.listdir("/proc/self/task"))
worker.join()
print(len(seen - before - {result["thread"]}), hashlib.sha256(result["text"].encode()).hexdigest())
"""


def run_with(value):
    env = dict(os.environ)
    env.pop("PIXMORF_NUM_THREADS", None)
    if value is not None:
        env["PIXMORF_NUM_THREADS"] = value
    output = subprocess.run([sys.executable, "-c", PROGRAM], env=env, capture_output=True, text=True,
                            check=True, timeout=600).stdout.split()
    return int(output[0]), output[1]


def test_one_thread_starts_no_helper_and_no_setting_changes_the_document():
    helpers_alone, document = run_with("1")
    assert helpers_alone == 0
    helpers_four, document_four = run_with("4")
    assert helpers_four >= 1
    assert document_four == document
    for ignored in ("0", "many", "-3"):
        assert run_with(ignored)[1] == document

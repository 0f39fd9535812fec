"""Ctrl-C during a long conversion: the exception that the signal handler
raises comes out promptly, and no output file is created or changed."""

import os
import select
import signal
import subprocess
import sys
import time

import pytest

pytestmark = pytest.mark.slow

# Ctrl-C must stop a conversion this soon (seconds), even on a busy machine.
STOP_WITHIN = 0.5

OLD_CONTENT = b"an earlier document that an interrupted conversion must keep\n"

# Builds a smooth 6000 x 6000 picture (seconds of clustering) as BMP bytes
# (or a pixel list), then announces the call and makes it.
CHILD = """
import io, random, signal, sys, time
from PIL import Image
import pixmorf

function, output, handler = sys.argv[1], sys.argv[2], sys.argv[3]
if handler == "own":
    def raise_own(signum, frame):
        raise LookupError("stopped by the handler")
    signal.signal(signal.SIGINT, raise_own)
generator = random.Random(7)
cells = Image.frombytes("RGB", (64, 64), generator.randbytes(64 * 64 * 3))
picture = cells.resize((6000, 6000), Image.BILINEAR)
buffer = io.BytesIO()
picture.save(buffer, format="BMP")
encoded = buffer.getvalue()
if function == "pixels":
    # 4000 x 4000 in 64 colours: the list holds references to 64 tuples.
    indexed = picture.resize((4000, 4000)).quantize(64)
    palette = indexed.getpalette()
    colours = [(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], 255) for i in range(64)]
    pixels = [colours[index] for index in indexed.tobytes()]
else:
    with open(output.replace(".svg", ".bmp"), "wb") as file:
        file.write(encoded)
calls = {
    "file": lambda: pixmorf.convert_image_to_svg_py(output.replace(".svg", ".bmp"), output),
    "bytes": lambda: pixmorf.convert_raw_image_to_svg(encoded),
    "cutout": lambda: pixmorf.convert_raw_image_to_svg(encoded, hierarchical="cutout"),
    "pixels": lambda: pixmorf.convert_pixels_to_svg(pixels, (4000, 4000)),
    # With the interpreter lock released: the check takes it back briefly.
    "array": lambda: pixmorf.convert_array_to_svg(memoryview(picture.tobytes()).cast("B", (6000, 6000, 3))),
}
print("calling", flush=True)
try:
    calls[function]()
    print("finished", flush=True)
except BaseException as failure:
    print(type(failure).__name__, failure, flush=True)
"""


@pytest.mark.parametrize(
    "function, handler, expected",
    [
        ("file", "default", "KeyboardInterrupt "),
        ("bytes", "default", "KeyboardInterrupt "),
        ("cutout", "default", "KeyboardInterrupt "),
        ("pixels", "default", "KeyboardInterrupt "),
        ("array", "default", "KeyboardInterrupt "),
        ("bytes", "own", "LookupError stopped by the handler"),
    ],
)
def test_sigint_one_second_into_a_conversion_stops_it(tmp_path, function, handler, expected):
    output = tmp_path / "out.svg"
    output.write_bytes(OLD_CONTENT)
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD, function, str(output), handler], stdout=subprocess.PIPE, text=True
    )
    try:
        assert child.stdout.readline() == "calling\n"
        time.sleep(1.0)
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        # The stop is the child's report, not its exit: freeing a list of
        # millions of pixels takes a while of its own.
        assert select.select([child.stdout], [], [], 30)[0], "no stop within 30 s"
        outcome = child.stdout.readline()
        stopped_after = time.monotonic() - sent
        child.communicate(timeout=30)
    finally:
        child.kill()
        child.wait()
    assert outcome == expected + "\n", f"after {stopped_after:.2f} s"
    assert stopped_after < STOP_WITHIN, f"{stopped_after:.2f} s"
    assert output.read_bytes() == OLD_CONTENT
    assert sorted(os.listdir(tmp_path)) == (["out.bmp", "out.svg"] if function != "pixels" else ["out.svg"])

"""convert_image_to_svg_py with awkward paths: outputs that cannot be created,
conversions that fail with an output file already in place, and names with
non-ASCII characters."""

import io
import os

import pytest

import pixmorf

PREFIX = "An unexpected error result was met: "
CANNOT_CREATE = PREFIX + '"Cannot create output file."'
OLD_CONTENT = b"an earlier document that a failed conversion must keep\n"


def picture_png(side=12):
    from PIL import Image

    image = Image.new("RGBA", (side, side), (255, 255, 255, 255))
    for x in range(2, side - 2):
        for y in range(3, side - 3):
            image.putpixel((x, y), (10, 20, 180, 255))
    buffer = io.BytesIO()
    image.save(buffer, format="PNG")
    return buffer.getvalue()


def internal_failure(call):
    with pytest.raises(BaseException) as caught:
        call()
    assert type(caught.value).__mro__[1] is BaseException, repr(caught.value)
    return str(caught.value)


@pytest.fixture
def png_file(tmp_path):
    path = tmp_path / "picture.png"
    path.write_bytes(picture_png())
    return str(path)


@pytest.mark.parametrize("kind", ["existing directory", "below a regular file", "name too long"])
def test_output_that_cannot_be_created(tmp_path, png_file, kind):
    (tmp_path / "directory.svg").mkdir()
    (tmp_path / "plain-file").write_bytes(OLD_CONTENT)
    output = {
        "existing directory": tmp_path / "directory.svg",
        "below a regular file": tmp_path / "plain-file" / "out.svg",
        "name too long": tmp_path / ("x" * 300 + ".svg"),
    }[kind]
    assert internal_failure(lambda: pixmorf.convert_image_to_svg_py(png_file, str(output))) == CANNOT_CREATE
    assert (tmp_path / "plain-file").read_bytes() == OLD_CONTENT
    assert (tmp_path / "directory.svg").is_dir()


# A conversion that stops, and the message it stops with.
FAILING_CONVERSIONS = [
    ({"color_precision": 0}, "assertion failed: is_same_color_a < 8"),
    ({"colormode": "binary", "max_iterations": 0}, "assertion failed: max_iterations > 0"),
    ({"colormode": "binary", "path_precision": 65536}, "Formatting argument out of range"),
]


@pytest.mark.parametrize("options, message", FAILING_CONVERSIONS)
def test_failed_conversion_keeps_the_existing_output_and_comes_first(tmp_path, png_file, options, message):
    kind = dict(options).get("colormode", "color")
    existing = tmp_path / "existing.svg"
    existing.write_bytes(OLD_CONTENT)
    assert internal_failure(lambda: pixmorf.convert_image_to_svg_py(png_file, str(existing), **options)) == message
    assert existing.read_bytes() == OLD_CONTENT
    # The conversion runs before the output is created: its failure is the one
    # reported when the output could not be created either.
    missing = str(tmp_path / "missing-directory" / "out.svg")
    assert internal_failure(lambda: pixmorf.convert_image_to_svg_py(png_file, missing, **options)) == message


def test_non_ascii_paths(tmp_path):
    directory = tmp_path / "Bilder ä ö ü – 画像 😀"
    directory.mkdir()
    source = directory / "Zeichnung ß €.png"
    source.write_bytes(picture_png())
    target = directory / "結果 ✓ ñ.svg"
    assert pixmorf.convert_image_to_svg_py(str(source), str(target), colormode="binary", mode="none") is None
    assert target.read_text(encoding="utf-8") == pixmorf.convert_raw_image_to_svg(
        picture_png(), colormode="binary", mode="none")
    # The extension is matched without regard to ASCII case, whatever the name holds.
    upper = directory / "ÄÖÜ.PNG"
    upper.write_bytes(picture_png())
    pixmorf.convert_image_to_svg_py(str(upper), str(target), colormode="binary", mode="none")
    assert os.path.getsize(target) > 0


# ---------------------------------------------------------------- replacing a file whole

def noise_bmp(cells, cell_size, seed=1):
    """Random black and white squares: a document of many shapes, written for a while."""
    import random

    from PIL import Image

    generator = random.Random(seed)
    image = Image.frombytes("1", (cells, cells), generator.randbytes(cells * cells // 8))
    image = image.resize((cells * cell_size, cells * cell_size), Image.NEAREST)
    buffer = io.BytesIO()
    image.convert("RGB").save(buffer, format="BMP")
    return buffer.getvalue()


def run_python(code, **kwargs):
    import subprocess
    import sys

    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120, **kwargs)


def test_write_beyond_the_file_size_limit_keeps_the_previous_file(tmp_path, png_file):
    existing = tmp_path / "existing.svg"
    existing.write_bytes(OLD_CONTENT)
    before = sorted(os.listdir(tmp_path))
    # Python ignores SIGXFSZ: the write fails with EFBIG instead of ending the process.
    code = f"""
import resource, pixmorf
resource.setrlimit(resource.RLIMIT_FSIZE, (300, 300))
try:
    pixmorf.convert_image_to_svg_py({png_file!r}, {str(existing)!r}, mode="none")
except BaseException as failure:
    print(type(failure).__name__, failure)
"""
    outcome = run_python(code)
    assert outcome.stdout.startswith("InternalFailure failed to write file.: File too large"), outcome
    assert existing.read_bytes() == OLD_CONTENT
    assert sorted(os.listdir(tmp_path)) == before


def test_process_killed_while_writing_keeps_the_previous_file(tmp_path):
    import signal
    import subprocess
    import sys
    import time

    source = tmp_path / "noise.bmp"
    source.write_bytes(noise_bmp(400, 4))
    existing = tmp_path / "existing.svg"
    existing.write_bytes(OLD_CONTENT)
    before = sorted(os.listdir(tmp_path))
    code = f"import pixmorf; pixmorf.convert_image_to_svg_py({str(source)!r}, {str(existing)!r}, colormode='binary')"
    child = subprocess.Popen([sys.executable, "-c", code])
    try:
        # Killed as soon as it has a new file open in the folder.
        deadline = time.monotonic() + 60
        while child.poll() is None and time.monotonic() < deadline:
            try:
                targets = [os.readlink(f"/proc/{child.pid}/fd/{fd}") for fd in os.listdir(f"/proc/{child.pid}/fd")]
            except OSError:
                continue
            if any(target.startswith(str(tmp_path)) and target != str(source) for target in targets):
                child.send_signal(signal.SIGKILL)
                break
    finally:
        child.kill()
        child.wait()
    assert child.returncode == -signal.SIGKILL, "the conversion ended before the new file was seen"
    assert existing.read_bytes() == OLD_CONTENT
    assert sorted(os.listdir(tmp_path)) == before


@pytest.mark.parametrize("mode", [0o600, 0o644, 0o664])
def test_replaced_file_keeps_its_permission_bits(tmp_path, png_file, mode):
    existing = tmp_path / "existing.svg"
    existing.write_bytes(OLD_CONTENT)
    existing.chmod(mode)
    pixmorf.convert_image_to_svg_py(png_file, str(existing))
    assert existing.stat().st_mode & 0o7777 == mode
    assert existing.read_text().startswith("<?xml")


@pytest.mark.parametrize("chain", [1, 2])
def test_symbolic_link_keeps_pointing_at_the_replaced_file(tmp_path, png_file, chain):
    (tmp_path / "real").mkdir()
    target = tmp_path / "real" / "drawing.svg"
    target.write_bytes(OLD_CONTENT)
    link = tmp_path / "link0.svg"
    os.symlink("real/drawing.svg", link)
    for i in range(1, chain):  # a link to a link, relative
        os.symlink(f"link{i - 1}.svg", tmp_path / f"link{i}.svg")
        link = tmp_path / f"link{i}.svg"
    pixmorf.convert_image_to_svg_py(png_file, str(link))
    assert link.is_symlink()
    assert target.read_text() == pixmorf.convert_raw_image_to_svg(picture_png())
    assert sorted(os.listdir(tmp_path / "real")) == ["drawing.svg"]


def test_dangling_symbolic_link_creates_its_target(tmp_path, png_file):
    link = tmp_path / "link.svg"
    os.symlink("made.svg", link)
    pixmorf.convert_image_to_svg_py(png_file, str(link))
    assert link.is_symlink() and (tmp_path / "made.svg").read_text().startswith("<?xml")


def test_fifo_output_is_written_in_place(tmp_path, png_file):
    import threading

    fifo = tmp_path / "out.svg"
    os.mkfifo(fifo)
    received = []
    reader = threading.Thread(target=lambda: received.append(fifo.read_bytes()))
    reader.start()
    pixmorf.convert_image_to_svg_py(png_file, str(fifo))
    reader.join(timeout=60)
    assert received[0].decode() == pixmorf.convert_raw_image_to_svg(picture_png())
    assert fifo.is_fifo()

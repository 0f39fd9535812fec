"""The pixmorf command, run as a user runs it: in a subprocess."""

import fcntl
import io
import os
import pty
import struct
import subprocess
import sys
import termios
import tomllib
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import pixmorf

ROOT = Path(__file__).resolve().parents[2]


def run(*arguments, stdin=b"", cwd=None):
    return subprocess.run([sys.executable, "-m", "pixmorf", *map(str, arguments)], input=stdin,
                          capture_output=True, cwd=cwd, timeout=300)


def encoded(array, format):
    out = io.BytesIO()
    Image.fromarray(array).save(out, format=format)
    return out.getvalue()


def picture(seed, size=(12, 10)):
    small = np.random.default_rng(seed).integers(0, 3, (size[1] // 2, size[0] // 2, 3)) * 120
    return small.repeat(2, axis=0).repeat(2, axis=1).astype(np.uint8)


@pytest.fixture
def folder(tmp_path):
    """photo.png and photo.jpg (one name), a TGA (no signature), a damaged PNG,
    a text file and a sub-folder."""
    images = tmp_path / "images"
    (images / "sub").mkdir(parents=True)
    files = {
        "photo.png": encoded(picture(1), "PNG"),
        "photo.jpg": encoded(picture(2), "JPEG"),
        "plain.tga": encoded(picture(3), "TGA"),
        "broken.png": b"\x89PNG\r\n\x1a\n but not really",
        "notes.txt": b"not a picture",
        "sub/inner.bmp": encoded(picture(4), "BMP"),
    }
    for name, data in files.items():
        (images / name).write_bytes(data)
    return images, files


def test_folder_with_shared_names_and_a_failure(folder, tmp_path):
    images, files = folder
    out = tmp_path / "out"
    out.mkdir()
    (out / "broken.svg").write_text("an earlier result")
    result = run(images, "-d", out, "-j", "2")
    assert result.returncode == 1
    assert result.stderr.decode().splitlines() == [
        f"pixmorf: {images / 'broken.png'}: not an image pixmorf can read (unknown format or damaged data)"
    ]
    assert sorted(path.name for path in out.iterdir()) == [
        "broken.svg", "photo.jpg.svg", "photo.png.svg", "plain.svg"]
    assert (out / "broken.svg").read_text() == "an earlier result"
    for name, svg in [("photo.png", "photo.png.svg"), ("photo.jpg", "photo.jpg.svg")]:
        assert (out / svg).read_text() == pixmorf.convert_raw_image_to_svg(files[name])
    assert (out / "plain.svg").read_text() == pixmorf.convert_raw_image_to_svg(files["plain.tga"], "tga")


def test_beside_the_inputs_recursive_and_in_one_process(folder):
    images, files = folder
    result = run(images, "-r", "-j", "1", "--mode", "polygon")
    assert result.returncode == 1 and result.stdout == b""
    assert (images / "sub" / "inner.svg").read_text() == pixmorf.convert_raw_image_to_svg(
        files["sub/inner.bmp"], mode="polygon")
    assert (images / "photo.png.svg").exists() and not (images / "photo.svg").exists()
    assert not any(path.name.endswith(".tmp") for path in images.rglob("*"))


def test_standard_input_and_output_with_options():
    array = picture(5, (40, 30))
    png = encoded(array, "PNG")
    result = run("-", stdin=png)
    assert (result.returncode, result.stderr) == (0, b"")
    assert result.stdout.decode() == pixmorf.convert_raw_image_to_svg(png)
    result = run("-", "-o", "-", "--path-precision", "2", "--colormode", "binary", "--view-box", stdin=png)
    assert result.stdout.decode() == pixmorf.convert_array_to_svg(array, path_precision=2, colormode="binary",
                                                                  view_box=True)
    tga = encoded(array, "TGA")
    assert run("-", stdin=tga).returncode == 1
    assert run("-", "--format", "tga", stdin=tga).stdout.decode() == pixmorf.convert_raw_image_to_svg(tga, "tga")


def test_single_file_to_a_named_output(tmp_path):
    source = tmp_path / "picture.gif"
    source.write_bytes(encoded(picture(6), "GIF"))
    result = run(source, "-o", tmp_path / "drawing.svg")
    assert (result.returncode, result.stderr) == (0, b"")
    assert (tmp_path / "drawing.svg").read_text() == pixmorf.convert_raw_image_to_svg(source.read_bytes())


@pytest.mark.parametrize(
    "arguments, message",
    [
        (["a.png", "b.png", "-o", "x.svg"], "-o takes a single input file"),
        (["-", "-"], "standard input (-) can be read only once"),
        (["a.png", "--mode", "curvy"], "invalid choice: 'curvy'"),
        (["a.png", "-j", "0"], "must be 1 or more"),
        (["a.png", "-o", "./a.png"], "would replace the input a.png"),
    ],
)
def test_command_line_mistakes(tmp_path, arguments, message):
    (tmp_path / "a.png").write_bytes(encoded(picture(8), "PNG"))
    result = run(*arguments, cwd=tmp_path)
    assert result.returncode == 2
    assert message in result.stderr.decode()
    assert sorted(path.name for path in tmp_path.iterdir()) == ["a.png"]


def test_missing_input_among_good_ones(tmp_path):
    (tmp_path / "good.png").write_bytes(encoded(picture(7), "PNG"))
    result = run("missing.png", "good.png", cwd=tmp_path)
    assert result.returncode == 1
    assert result.stderr.decode() == "pixmorf: missing.png: no such file or folder\n"
    assert (tmp_path / "good.svg").exists()


def test_version_from_the_one_place_that_holds_it():
    version = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]["version"]
    assert pixmorf.__version__ == version
    assert run("--version").stdout.decode() == f"pixmorf {version}\n"
    console_script = Path(sys.executable).with_name("pixmorf")
    assert subprocess.run([console_script, "--version"], capture_output=True).stdout.decode() == f"pixmorf {version}\n"


def test_help_lists_every_option_with_its_default():
    text = run("--help").stdout.decode()
    for option in ["--colormode", "--hierarchical", "--mode", "--filter-speckle", "--color-precision",
                   "--layer-difference", "--corner-threshold", "--length-threshold", "--max-iterations",
                   "--splice-threshold", "--path-precision", "--view-box", "--opacity", "-j", "-r", "-o", "-d"]:
        assert option in text
    assert text.count("(default:") >= 17


def test_progress_bar_only_on_a_terminal(tmp_path):
    pytest.importorskip("tqdm")
    for index in range(3):
        (tmp_path / f"picture{index}.png").write_bytes(encoded(picture(index), "PNG"))
    assert run(tmp_path, "-d", tmp_path / "piped").stderr == b""
    controller, terminal = pty.openpty()
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    with os.fdopen(controller, "rb", buffering=0) as screen:
        process = subprocess.Popen([sys.executable, "-m", "pixmorf", tmp_path, "-d", tmp_path / "shown"],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=terminal)
        os.close(terminal)
        shown = b""
        while chunk := read_or_nothing(screen):
            shown += chunk
        assert process.wait(timeout=300) == 0
    assert b"3/3" in shown
    assert len(list((tmp_path / "shown").iterdir())) == 3


def read_or_nothing(screen):
    try:
        return screen.read(4096)
    except OSError:  # the terminal's other end is closed
        return b""

"""pixmorf.convert: every source, checked options, Python's usual exceptions."""

import errno
import io
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest
from PIL import Image

import pixmorf


def png_bytes(array):
    out = io.BytesIO()
    Image.fromarray(array).save(out, format="PNG")
    return out.getvalue()


@pytest.fixture(scope="module")
def picture():
    small = np.random.default_rng(11).integers(0, 3, (8, 10, 4)) * 120
    small[..., 3] = 255
    return small.repeat(3, axis=0).repeat(3, axis=1).astype(np.uint8)


@pytest.fixture
def png_file(tmp_path, picture):
    path = tmp_path / "picture.png"
    path.write_bytes(png_bytes(picture))
    return path


@pytest.mark.parametrize(
    "make_source",
    [
        lambda path: str(path),
        lambda path: path,
        lambda path: path.read_bytes(),
        lambda path: bytearray(path.read_bytes()),
        lambda path: memoryview(path.read_bytes()),
        lambda path: io.BytesIO(path.read_bytes()),
        lambda path: open(path, "rb"),
        lambda path: np.asarray(Image.open(path)),
    ],
    ids=["str", "Path", "bytes", "bytearray", "memoryview", "BytesIO", "file", "array"],
)
def test_every_source_gives_the_document_of_the_picture(png_file, make_source):
    source = make_source(png_file)
    expected = pixmorf.convert_raw_image_to_svg(png_file.read_bytes(), mode="polygon")
    assert pixmorf.convert(source, mode="polygon") == expected
    if hasattr(source, "close"):
        source.close()


def test_output_path_gets_the_text_with_every_option(png_file, tmp_path):
    options = dict(hierarchical="cutout", path_precision=1, view_box=True, opacity=True)
    output = tmp_path / "out.svg"
    assert pixmorf.convert(png_file, output, **options) is None
    assert output.read_text() == pixmorf.convert(png_file, **options)
    assert 'viewBox="0 0 30 24"' in output.read_text()


def test_the_defaults_of_the_table_are_the_defaults(png_file):
    defaults = {name: default for name, _, _, _, _, default, *_ in pixmorf._OPTIONS}
    assert pixmorf.convert(png_file, **defaults) == pixmorf.convert(png_file)
    assert pixmorf.convert(png_file) == pixmorf.convert_raw_image_to_svg(png_file.read_bytes())


def test_format_order_signature_then_option_then_extension(tmp_path, picture):
    tga = io.BytesIO()
    Image.fromarray(picture).save(tga, format="TGA")
    expected = pixmorf.convert_raw_image_to_svg(tga.getvalue(), "tga")
    with pytest.raises(pixmorf.DecodeError):
        pixmorf.convert(tga.getvalue())
    assert pixmorf.convert(tga.getvalue(), format="TGA") == expected
    named = tmp_path / "picture.tga"
    named.write_bytes(tga.getvalue())
    assert pixmorf.convert(named) == expected
    # A PNG named .tga is read by its signature.
    misnamed = tmp_path / "really-a-png.tga"
    misnamed.write_bytes(png_bytes(picture))
    assert pixmorf.convert(misnamed) == pixmorf.convert_array_to_svg(picture)


@pytest.mark.parametrize(
    "option, value, accepts",
    [
        ("colormode", "Binary", "one of 'color', 'binary'"),
        ("hierarchical", "cut", "one of 'stacked', 'cutout'"),
        ("mode", "curves", "one of 'spline', 'polygon', 'none'"),
        ("filter_speckle", -1, "an integer from 0 to 4294967295"),
        ("filter_speckle", 1 << 32, "an integer from 0 to 4294967295"),
        ("color_precision", 0, "an integer from 1 to 8"),
        ("color_precision", 9, "an integer from 1 to 8"),
        ("layer_difference", -1, "an integer from 0 to 2147483647"),
        ("corner_threshold", 181, "an integer from 0 to 180"),
        ("length_threshold", 0.0, "a finite number above 0"),
        ("length_threshold", float("inf"), "a finite number above 0"),
        ("length_threshold", float("nan"), "a finite number above 0"),
        ("max_iterations", 0, "an integer of at least 1"),
        ("max_iterations", 1 << 64, "an integer of at least 1"),
        ("splice_threshold", -45, "an integer from 0 to 2147483647"),
        ("path_precision", 70000, "None or an integer from 0 to 65535"),
        ("path_precision", -1, "None or an integer from 0 to 65535"),
        ("format", "jpeg2000", "None or one of 'png', 'jpg'"),
    ],
)
def test_bad_option_values_name_the_option_and_what_it_accepts(png_file, option, value, accepts):
    with pytest.raises(ValueError) as caught:
        pixmorf.convert(png_file, **{option: value})
    message = str(caught.value)
    assert message.startswith(f"{option} must be {accepts}")
    assert message.endswith(f", not {value!r}")


@pytest.mark.parametrize(
    "arguments, options, message",
    [
        ((3.5,), {}, "argument 'source': expected a path"),
        (("a.png", 7), {}, "argument 'output': expected None or a path"),
        (("a.png",), {"colormode": 1}, "argument 'colormode': "),
        (("a.png",), {"format": b"png"}, "argument 'format': "),
    ],
)
def test_wrong_types_are_type_errors(arguments, options, message):
    with pytest.raises(TypeError, match=f"^{message}"):
        pixmorf.convert(*arguments, **options)


def test_text_file_objects_are_refused(png_file):
    with open(png_file, encoding="latin-1") as text, pytest.raises(TypeError, match="binary mode"):
        pixmorf.convert(text)


def test_unreadable_inputs_are_os_errors_with_the_file_name(tmp_path):
    fifo = tmp_path / "fifo.png"
    os.mkfifo(fifo)
    cases = [
        (tmp_path / "missing.png", FileNotFoundError, errno.ENOENT),
        (tmp_path, IsADirectoryError, errno.EISDIR),
        (fifo, OSError, errno.EINVAL),  # refused at once, not read for ever
    ]
    for path, error, number in cases:
        with pytest.raises(error) as caught:
            pixmorf.convert(path)
        assert (caught.value.errno, caught.value.filename) == (number, path)


def test_unwritable_outputs_are_os_errors_that_name_the_output(png_file, tmp_path):
    output = tmp_path / "missing-folder" / "out.svg"
    with pytest.raises(FileNotFoundError) as caught:
        pixmorf.convert(png_file, output)
    assert caught.value.filename == output


def test_a_failed_write_is_an_os_error_and_keeps_the_earlier_file(png_file, tmp_path):
    output = tmp_path / "out.svg"
    output.write_text("an earlier result")
    script = textwrap.dedent(f"""
        import resource, signal, pixmorf
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (100, 100))
        try:
            pixmorf.convert({str(png_file)!r}, {str(output)!r})
        except OSError as error:
            print(type(error).__name__, error.errno, error.filename)
    """)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert result.stdout.split() == ["OSError", str(errno.EFBIG), str(output)]
    assert result.stderr == ""
    assert output.read_text() == "an earlier result"
    assert sorted(os.listdir(tmp_path)) == ["out.svg", "picture.png"]


def test_data_that_is_no_picture_is_a_decode_error():
    with pytest.raises(pixmorf.DecodeError) as caught:
        pixmorf.convert(b"\x89PNG\r\n\x1a\n but not really")
    assert isinstance(caught.value, pixmorf.ConversionError) and isinstance(caught.value, ValueError)


def test_array_pixel_limit_is_a_module_attribute(monkeypatch, picture):
    monkeypatch.setattr(pixmorf, "MAX_IMAGE_PIXELS", picture.shape[0] * picture.shape[1] - 1)
    with pytest.raises(MemoryError, match="MAX_IMAGE_PIXELS"):
        pixmorf.convert(picture)
    with pytest.raises(MemoryError):
        pixmorf.convert_array_to_svg(picture)
    monkeypatch.setattr(pixmorf, "MAX_IMAGE_PIXELS", None)
    assert pixmorf.convert(picture) == pixmorf.convert_array_to_svg(picture)


def encoded(picture, format):
    """The picture in `format`; PBM is the bilevel picture as raw PBM."""
    image = Image.fromarray(picture[..., :3])
    if format == "PBM":
        image, format = image.convert("1"), "PPM"
    out = io.BytesIO()
    image.save(out, format=format)
    return out.getvalue()


@pytest.mark.parametrize("color_mode", ["color", "binary"])
@pytest.mark.parametrize("format", ["PNG", "JPEG", "GIF", "WEBP", "TIFF", "BMP", "ICO", "TGA", "PPM", "PBM"])
def test_encoded_picture_pixel_limit_is_the_module_attribute(monkeypatch, picture, format, color_mode):
    data = encoded(picture, format)
    width, height = Image.open(io.BytesIO(data)).size  # an icon may be smaller
    options = {"format": format.lower(), "colormode": color_mode}  # TGA has no signature
    monkeypatch.setattr(pixmorf, "MAX_IMAGE_PIXELS", width * height - 1)
    with pytest.raises(MemoryError, match=f"{width} x {height} pixels .*MAX_IMAGE_PIXELS"):
        pixmorf.convert(data, **options)
    # The three original functions keep their own fixed limit.
    assert "<path" in pixmorf.convert_raw_image_to_svg(data, format.lower(), colormode=color_mode)
    monkeypatch.setattr(pixmorf, "MAX_IMAGE_PIXELS", width * height)
    assert "<path" in pixmorf.convert(data, **options)
    monkeypatch.setattr(pixmorf, "MAX_IMAGE_PIXELS", None)
    assert "<path" in pixmorf.convert(data, **options)


def test_file_over_the_pixel_limit(monkeypatch, png_file):
    monkeypatch.setattr(pixmorf, "MAX_IMAGE_PIXELS", 10)
    with pytest.raises(MemoryError, match="^a picture of 30 x 24 pixels is more than the limit of 10 pixels"):
        pixmorf.convert(png_file)


@pytest.mark.skipif(
    os.environ.get("PIXMORF_SANITIZED") == "1",
    reason="the sanitizers reserve more address space than the limit allows",
)
def test_decoder_out_of_memory_is_a_memory_error():
    # A 10000 x 10000 grey PNG of zeros: 100 KB of data, 100 MB of samples,
    # with 64 MB of address space left.
    script = textwrap.dedent("""
        import resource, struct, zlib
        import pixmorf

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        side = 10000
        rows = zlib.compress(bytes(side + 1) * side, 9)
        png = (b"\\x89PNG\\r\\n\\x1a\\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 0, 0, 0, 0))
               + chunk(b"IDAT", rows) + chunk(b"IEND", b""))
        with open("/proc/self/status") as status:
            in_use = next(int(line.split()[1]) for line in status if line.startswith("VmSize")) * 1024
        limit = in_use + (64 << 20)
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        for convert in (pixmorf.convert, lambda data: pixmorf.convert_raw_image_to_svg(data, "png")):
            try:
                convert(png)
            except BaseException as error:
                print(type(error).__name__, "|", error)
    """)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert result.stdout.splitlines() == [
        "MemoryError | out of memory for the picture's pixels",
        "Exception | Failed to decode img_bytes. ",
    ], result.stderr


@pytest.mark.parametrize("function", [pixmorf.convert, pixmorf.convert_array_to_svg])
def test_help_shows_every_option_its_default_and_the_errors(function):
    text = function.__doc__
    for name, kind, choices, minimum, maximum, default, metavar, effect, accepts in pixmorf._OPTIONS:
        shown = repr(default)
        assert f"{name}={shown}" in function.__text_signature__
        assert f"{name} (default {shown}): " in text
        assert " ".join(effect.split()) in " ".join(text.split())
    for error in ["TypeError", "ValueError", "FileNotFoundError", "DecodeError", "MemoryError"]:
        assert error in text


# A thread ended by the exiting interpreter leaves its memory behind, which
# the leak checker of the sanitizer runs would report.
@pytest.mark.slow
def test_exit_while_a_daemon_thread_converts_keeps_the_exit_status():
    script = textwrap.dedent("""
        import sys, threading, time
        import numpy as np, pixmorf
        noise = np.random.default_rng(0).integers(0, 256, (600, 800, 3), dtype=np.uint8)
        threading.Thread(target=pixmorf.convert, args=(noise,), daemon=True).start()
        time.sleep(float(sys.argv[1]))
        sys.exit(3)
    """)
    for delay in ["0.02", "0.3"]:
        result = subprocess.run([sys.executable, "-c", script, delay], capture_output=True, text=True, timeout=120)
        assert (result.returncode, result.stderr) == (3, "")

"""convert_array_to_svg: pixel arrays of every layout, their errors, the
rendering switches and the released interpreter lock."""

import io
import threading
import time

import numpy as np
import pytest
from PIL import Image

import pixmorf

RNG = np.random.default_rng(14)


def as_tuples(array):
    """The (red, green, blue, alpha) tuples of a grey, grey+alpha, RGB or RGBA array."""
    pixels = array.reshape(array.shape[0], array.shape[1], -1).reshape(-1, array.shape[2] if array.ndim == 3 else 1)
    channels = pixels.shape[1]
    if channels <= 2:
        grey = pixels[:, 0]
        rgba = np.stack([grey, grey, grey, pixels[:, 1] if channels == 2 else np.full_like(grey, 255)], axis=1)
    elif channels == 3:
        rgba = np.concatenate([pixels, np.full_like(pixels[:, :1], 255)], axis=1)
    else:
        rgba = pixels
    return [tuple(int(value) for value in pixel) for pixel in rgba]


def blocky(shape, levels=4):
    """Random pixels in blocks of 3x3 with few values, so that shapes form."""
    height, width = shape[:2]
    small = RNG.integers(0, levels, ((height + 2) // 3, (width + 2) // 3) + shape[2:]) * (255 // (levels - 1))
    return np.ascontiguousarray(small.repeat(3, axis=0).repeat(3, axis=1)[:height, :width].astype(np.uint8))


LAYOUTS = {"grey": (), "grey1": (1,), "grey+alpha": (2,), "rgb": (3,), "rgba": (4,)}
SIZES = [(1, 1), (2, 7), (13, 5), (31, 40)]


@pytest.mark.parametrize("size", SIZES, ids=str)
@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("options", [{}, {"colormode": "binary"}, {"mode": "polygon", "filter_speckle": 0}])
def test_same_document_as_tuples(layout, size, options):
    height, width = size
    array = blocky((height, width) + LAYOUTS[layout])
    expected = pixmorf.convert_pixels_to_svg(as_tuples(array), (width, height), **options)
    assert pixmorf.convert_array_to_svg(array, **options) == expected


def test_long_document_is_returned_whole(tmp_path):
    """A document of more than one mebibyte (handed to Python in blocks) comes
    back from every function that returns text as the file call writes it."""
    array = np.random.default_rng(3).integers(0, 256, (256, 256, 3), dtype=np.uint8)
    png = tmp_path / "noise.png"
    Image.fromarray(array).save(png)
    pixmorf.convert_image_to_svg_py(str(png), str(tmp_path / "noise.svg"))
    expected = (tmp_path / "noise.svg").read_text(encoding="ascii")
    assert len(expected) > 1 << 20
    encoded = png.read_bytes()
    texts = {
        "raw": pixmorf.convert_raw_image_to_svg(encoded),
        "pixels": pixmorf.convert_pixels_to_svg(as_tuples(array), (256, 256)),
        "array": pixmorf.convert_array_to_svg(array),
        "encoded": pixmorf.convert(encoded),
    }
    for name, text in texts.items():
        assert text == expected, name


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA"])
def test_pillow_arrays_match_their_decoded_png(mode):
    """numpy.asarray of a Pillow image gives what decoding its PNG gives."""
    image = Image.fromarray(blocky((24, 17) + LAYOUTS[{"L": "grey", "LA": "grey+alpha", "RGB": "rgb",
                                                       "RGBA": "rgba"}[mode]]), mode)
    png = io.BytesIO()
    image.save(png, format="PNG")
    assert pixmorf.convert_array_to_svg(np.asarray(image)) == pixmorf.convert_raw_image_to_svg(png.getvalue())


def test_other_exporters_and_empty_pictures():
    array = blocky((6, 5, 4))
    expected = pixmorf.convert_array_to_svg(array)
    assert pixmorf.convert_array_to_svg(memoryview(array.tobytes()).cast("B", (6, 5, 4))) == expected
    assert pixmorf.convert_array_to_svg(memoryview(bytearray(array.tobytes())).cast("B", (6, 5, 4))) == expected
    assert pixmorf.convert_array_to_svg(np.zeros((0, 3, 4), np.uint8)) == pixmorf.convert_pixels_to_svg([], (3, 0))


@pytest.mark.parametrize(
    "pixels, error",
    [
        (np.zeros((4, 4), np.int8), TypeError),
        (np.zeros((4, 4), np.uint16), TypeError),
        (np.zeros((4, 4), np.float16), TypeError),
        (np.zeros((4, 4), ">f8"), TypeError),
        ([[0, 0], [0, 0]], TypeError),
        ("pixels", TypeError),
        (None, TypeError),
        (np.zeros(16, np.uint8), ValueError),
        (b"\0" * 16, ValueError),
        (np.zeros((2, 2, 2, 2), np.uint8), ValueError),
        (np.zeros((4, 4, 5), np.uint8), ValueError),
        (np.zeros((4, 4, 0), np.uint8), ValueError),
    ],
    ids=lambda value: None if isinstance(value, type) else repr(getattr(value, "dtype", type(value).__name__)),
)
def test_wrong_pixels_name_the_expected_array(pixels, error):
    with pytest.raises(error) as caught:
        pixmorf.convert_array_to_svg(pixels)
    assert type(caught.value) is error
    message = str(caught.value)
    assert message.startswith("argument 'pixels': expected an array of uint8, bool or float")
    assert "(height, width)" in message and "1 to 4 channels" in message


@pytest.mark.parametrize(
    "view",
    [
        lambda array: array[:, ::-1],
        lambda array: array[::2, 1::3],
        lambda array: np.asfortranarray(array),
        lambda array: array.transpose(1, 0, 2).copy().transpose(1, 0, 2),
        lambda array: array[..., :1],
        lambda array: array[..., 0],
    ],
)
def test_any_memory_layout_is_copied_as_its_values(view):
    array = blocky((12, 9, 4))
    assert pixmorf.convert_array_to_svg(view(array)) == pixmorf.convert_array_to_svg(np.ascontiguousarray(view(array)))


def test_bool_and_float_items_scale_to_bytes():
    array = blocky((10, 8, 3))
    assert pixmorf.convert_array_to_svg(array / 255.0) == pixmorf.convert_array_to_svg(array)
    assert pixmorf.convert_array_to_svg((array / 255.0).astype(np.float32)) == pixmorf.convert_array_to_svg(array)
    # Out of range and NaN clamp to 0..1.
    wild = np.array([[-3.0, np.nan], [1.5, 0.5]])
    assert pixmorf.convert_array_to_svg(wild) == pixmorf.convert_array_to_svg(
        np.array([[0, 0], [255, 128]], np.uint8))
    mask = array[..., 0] > 100
    assert pixmorf.convert_array_to_svg(mask) == pixmorf.convert_array_to_svg(mask.astype(np.uint8) * 255)


def test_options_are_keyword_only_and_checked():
    array = blocky((5, 5, 3))
    with pytest.raises(TypeError, match=r"takes 1 positional argument but 2 were given"):
        pixmorf.convert_array_to_svg(array, "binary")
    with pytest.raises(TypeError, match="unexpected keyword argument 'size'"):
        pixmorf.convert_array_to_svg(array, size=(5, 5))
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'pixels'"):
        pixmorf.convert_array_to_svg()
    with pytest.raises(ValueError, match="^filter_speckle must be an integer from 0 to 4294967295, not -1$"):
        pixmorf.convert_array_to_svg(array, filter_speckle=-1)
    with pytest.raises(TypeError, match="^argument 'colormode': "):
        pixmorf.convert_array_to_svg(array, colormode=1)
    with pytest.raises(ValueError, match="^path_precision must be None or an integer from 0 to 65535, not 70000$"):
        pixmorf.convert_array_to_svg(array, path_precision=70000)


def test_view_box_and_opacity():
    array = np.full((40, 30, 4), 255, np.uint8)
    array[10:30, 5:25] = (0, 0, 0, 128)
    plain = pixmorf.convert_array_to_svg(array)
    both = pixmorf.convert_array_to_svg(array, view_box=True, opacity=True)
    assert 'width="30" height="40">' in plain and "fill-opacity" not in plain
    assert 'width="30" height="40" viewBox="0 0 30 40">' in both
    opaque, shadow = [line for line in both.splitlines() if line.startswith("\t<path")]
    assert 'fill="#FFFFFF" transform' in opaque
    assert 'fill="#000000" fill-opacity="0.5" transform' in shadow
    # Nothing else changes.
    assert both.replace(' viewBox="0 0 30 40"', "").replace(' fill-opacity="0.5"', "") == plain


def test_other_threads_run_during_a_conversion():
    pixels = RNG.integers(0, 256, (600, 600, 3), dtype=np.uint8)
    entered = threading.Event()
    inside = []

    def convert():
        entered.set()
        start = time.perf_counter()
        inside.append(pixmorf.convert_array_to_svg(pixels))
        inside.extend([start, time.perf_counter()])

    worker = threading.Thread(target=convert)
    worker.start()
    entered.wait()
    # This thread notes when it gets turns. While the lock is held for the
    # whole conversion, it gets none from the conversion's start to its end.
    turns = []
    while worker.is_alive():
        turns.append(time.perf_counter())
    worker.join()
    document, start, end = inside
    stamps = [start] + [turn for turn in turns if start < turn < end] + [end]
    longest_wait = max(later - earlier for earlier, later in zip(stamps, stamps[1:]))
    assert longest_wait < (end - start) / 2, (longest_wait, end - start)
    assert document == pixmorf.convert_pixels_to_svg(as_tuples(pixels), (600, 600))

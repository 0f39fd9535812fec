"""The fidelity algorithm: what it draws renders close to the picture over
any background, gradients keep their bands, and transparent pixels are
never painted."""
import io
import shutil
import subprocess

import numpy as np
import pytest

import pixmorf

Image = pytest.importorskip("PIL.Image")
RSVG = shutil.which("rsvg-convert")
needs_renderer = pytest.mark.skipif(RSVG is None, reason="rsvg-convert is not installed")


def render(svg_text, width, height):
    result = subprocess.run([RSVG, "-f", "png", "-w", str(width), "-h", str(height)],
                            input=svg_text.encode(), capture_output=True, check=True)
    return np.asarray(Image.open(io.BytesIO(result.stdout)).convert("RGBA")).astype(float)


def over(rgba, background):
    alpha = rgba[..., 3:] / 255.0
    return rgba[..., :3] * alpha + background * (1.0 - alpha)


def psnr(a, b):
    return 10 * np.log10(255.0 ** 2 / max(np.mean((a - b) ** 2), 1e-12))


def shadowed_square():
    """An opaque orange square on transparency, with a soft black shadow
    below and to its right, fading from 45 % to nothing."""
    picture = np.zeros((64, 64, 4), np.uint8)
    y, x = np.mgrid[0:64, 0:64]
    distance = np.maximum(np.maximum(18 - x, x - 50), np.maximum(18 - y, y - 50)).clip(0)
    picture[..., 3] = (115 * np.clip(1 - distance / 8.0, 0, 1)).astype(np.uint8)
    picture[12:44, 12:44] = (240, 140, 20, 255)
    return picture


@needs_renderer
def test_translucent_shadow_renders_right_over_white_and_black():
    picture = shadowed_square().astype(float)
    document = pixmorf.convert_array_to_svg(shadowed_square(), algorithm="fidelity")
    rendered = render(document, 64, 64)
    for background in (0.0, 255.0):
        assert psnr(over(rendered, background), over(picture, background)) > 30
    # The default algorithm draws the shadow opaque: far off over white.
    exact = render(pixmorf.convert_array_to_svg(shadowed_square()), 64, 64)
    assert psnr(over(exact, 255.0), over(picture, 255.0)) < 20


def test_linear_ramp_keeps_bands():
    ramp = np.repeat(np.linspace(0, 255, 256).astype(np.uint8)[None, :], 24, axis=0)
    document = pixmorf.convert_array_to_svg(np.dstack([ramp, ramp, ramp]), algorithm="fidelity")
    assert document.count("<path") >= 8


@needs_renderer
def test_transparent_pixels_of_any_stored_colour_are_never_painted():
    picture = np.random.default_rng(3).integers(0, 256, (40, 60, 4), dtype=np.uint8)
    picture[:, :30, 3] = 0  # left half transparent, colours random
    picture[:, 30:] = (30, 90, 200, 255)
    document = pixmorf.convert_array_to_svg(picture, algorithm="fidelity")
    assert document.count("<path") == 1
    rendered = render(document, 60, 40)
    assert rendered[:, :30, 3].max() == 0
    assert rendered[:, 31:, 3].min() == 255


def test_repeated_runs_give_the_same_bytes():
    picture = np.random.default_rng(5).integers(0, 256, (300, 280, 4), dtype=np.uint8)
    first = pixmorf.convert_array_to_svg(picture, algorithm="fidelity")
    assert all(pixmorf.convert_array_to_svg(picture, algorithm="fidelity") == first for _ in range(3))


@pytest.mark.parametrize("options, message", [
    ({"algorithm": "best"}, "algorithm must be one of 'exact', 'fidelity', not 'best'"),
    ({"algorithm": "fidelity", "colormode": "binary"}, "algorithm 'fidelity' is for colormode 'color'"),
])
def test_algorithm_is_checked(options, message):
    with pytest.raises(ValueError, match=message):
        pixmorf.convert_array_to_svg(np.zeros((2, 2, 3), np.uint8), **options)

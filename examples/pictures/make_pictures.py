"""Draws the small pictures that ship with the repository: the demo's sample
and the test pictures that stand in for real clip art and line art.

    .venv/bin/python examples/pictures/make_pictures.py

Each shape is drawn at four times the size and scaled down, so edges are
anti-aliased like those of a rendered icon. The PNG files in this folder are
what the demo and the tests use; running this again with another Pillow
version may give slightly different pixels.
"""

import math
from pathlib import Path

from PIL import Image, ImageDraw

HERE = Path(__file__).resolve().parent
SCALE = 4


def finish(canvas: Image.Image, size: tuple[int, int]) -> Image.Image:
    return canvas.resize(size, Image.Resampling.LANCZOS)


def landscape_badge() -> Image.Image:
    """A round badge on a transparent background: sky, sun, two mountain
    ranges with snow caps, a lake and a dark outline."""
    size = 192 * SCALE
    canvas = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(canvas)
    s = SCALE
    box = (8 * s, 8 * s, 184 * s, 184 * s)
    draw.ellipse(box, fill=(40, 44, 52, 255))
    inner = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    scene = ImageDraw.Draw(inner)
    scene.rectangle((0, 0, size, 120 * s), fill=(120, 190, 235, 255))
    scene.ellipse((112 * s, 30 * s, 150 * s, 68 * s), fill=(255, 200, 60, 255))
    scene.polygon([(0, 130 * s), (50 * s, 62 * s), (92 * s, 118 * s), (130 * s, 72 * s), (size, 130 * s)],
                  fill=(70, 110, 160, 255))
    scene.polygon([(50 * s, 62 * s), (62 * s, 78 * s), (54 * s, 74 * s), (46 * s, 80 * s), (40 * s, 76 * s)],
                  fill=(245, 248, 250, 255))
    scene.polygon([(130 * s, 72 * s), (141 * s, 86 * s), (132 * s, 82 * s), (122 * s, 84 * s)],
                  fill=(245, 248, 250, 255))
    scene.rectangle((0, 120 * s, size, 150 * s), fill=(60, 150, 80, 255))
    scene.rectangle((0, 142 * s, size, size), fill=(40, 110, 190, 255))
    for row in range(3):
        y = (152 + 9 * row) * s
        scene.line([(40 * s + row * 12 * s, y), (90 * s + row * 12 * s, y)], fill=(150, 200, 240, 255), width=2 * s)
    mask = Image.new("L", (size, size), 0)
    ImageDraw.Draw(mask).ellipse((16 * s, 16 * s, 176 * s, 176 * s), fill=255)
    canvas.paste(inner, (0, 0), mask)
    return finish(canvas, (192, 192))


def clip_art() -> Image.Image:
    """Opaque flat-colour clip art with black outlines: a mug, a plate and a
    pear on a light background."""
    width, height = 240 * SCALE, 180 * SCALE
    canvas = Image.new("RGB", (width, height), (225, 238, 245))
    draw = ImageDraw.Draw(canvas)
    s, outline = SCALE, 3 * SCALE
    draw.ellipse((20 * s, 120 * s, 220 * s, 170 * s), fill=(250, 250, 250), outline=(0, 0, 0), width=outline)
    draw.rounded_rectangle((40 * s, 50 * s, 100 * s, 140 * s), radius=10 * s, fill=(200, 60, 50),
                           outline=(0, 0, 0), width=outline)
    draw.arc((88 * s, 70 * s, 124 * s, 116 * s), -80, 80, fill=(0, 0, 0), width=5 * s)
    draw.rectangle((48 * s, 60 * s, 92 * s, 70 * s), fill=(240, 210, 120))
    draw.ellipse((140 * s, 80 * s, 200 * s, 145 * s), fill=(170, 200, 60), outline=(0, 0, 0), width=outline)
    draw.ellipse((150 * s, 55 * s, 186 * s, 100 * s), fill=(170, 200, 60), outline=(0, 0, 0), width=outline)
    draw.line([(168 * s, 58 * s), (172 * s, 38 * s)], fill=(100, 60, 30), width=4 * s)
    draw.polygon([(172 * s, 45 * s), (195 * s, 35 * s), (180 * s, 55 * s)], fill=(60, 140, 50),
                 outline=(0, 0, 0))
    return finish(canvas, (240, 180))


def line_art() -> Image.Image:
    """Grey line drawing: spiral, waves and a hatched box, brush-like strokes
    of varying width, black on white."""
    width, height = 200 * SCALE, 160 * SCALE
    canvas = Image.new("L", (width, height), 255)
    draw = ImageDraw.Draw(canvas)
    s = SCALE
    points = []
    for step in range(400):
        angle = step * 0.045
        radius = 4 + 2.2 * angle
        points.append(((55 + radius * math.cos(angle)) * s, (60 + radius * math.sin(angle)) * s))
    for index in range(len(points) - 1):
        draw.line([points[index], points[index + 1]], fill=0, width=int((1.5 + index / 150) * s))
    for wave in range(3):
        wave_points = [((110 + x) * s, (30 + 20 * wave + 6 * math.sin(x / 7)) * s) for x in range(0, 80)]
        draw.line(wave_points, fill=0, width=(2 + wave) * s, joint="curve")
    draw.rectangle((110 * s, 95 * s, 185 * s, 145 * s), outline=0, width=3 * s)
    for x in range(110, 160, 8):
        draw.line([(x * s, 145 * s), ((x + 30) * s, 95 * s)], fill=0, width=s)
    return finish(canvas, (200, 160))


def main() -> None:
    landscape_badge().save(HERE / "sample.png", optimize=True)
    clip_art().save(HERE / "clipart.png", optimize=True)
    line_art().save(HERE / "lineart.png", optimize=True)


if __name__ == "__main__":
    main()

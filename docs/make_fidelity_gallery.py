#!/usr/bin/env python3
"""The README's gallery: two pictures drawn here, a shadowed icon and a
gradient wallpaper, converted by pixmorf's default algorithm, by its
fidelity algorithm and by imagetracerjs (defaults), rendered with
rsvg-convert; each tile's bytes and PSNR (mean over white and black).

    python docs/make_fidelity_gallery.py --peer PATH/imagetracer_svg.js [--out docs/gallery]

Writes OUT/fidelity-<picture>-<call>.png (the rendering over a checkerboard, so that
translucency shows) and prints the README's table.
"""
import argparse
import io
import json
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
from PIL import Image

import pixmorf


def shadowed_icon(side=128):
    """A rounded badge with a vertical gradient and an anti-aliased edge,
    over a soft drop shadow, on transparency."""
    s = 4  # supersampling for the anti-aliased edge
    y, x = (np.mgrid[0:side * s, 0:side * s] + 0.5) / s

    def rounded_box(cx, cy, half, radius):
        qx = np.maximum(np.abs(x - cx) - (half - radius), 0)
        qy = np.maximum(np.abs(y - cy) - (half - radius), 0)
        return np.hypot(qx, qy) - radius

    badge = rounded_box(side * 0.46, side * 0.44, side * 0.34, side * 0.1) <= 0
    coverage = badge.reshape(side, s, side, s).mean(axis=(1, 3))
    shadow_distance = rounded_box(side * 0.52, side * 0.54, side * 0.34, side * 0.1)
    shadow = np.clip(1 - shadow_distance / (side * 0.08), 0, 1) * 0.45
    shadow = shadow.reshape(side, s, side, s).mean(axis=(1, 3))
    t = np.linspace(0, 1, side)[:, None] * np.ones((1, side))
    top, bottom = np.array([80, 170, 250]), np.array([20, 60, 160])
    colour = top * (1 - t[..., None]) + bottom * t[..., None]
    alpha = coverage + shadow * (1 - coverage)
    safe = np.maximum(alpha, 1e-6)
    rgb = colour * coverage[..., None] / safe[..., None]  # the shadow is black
    picture = np.dstack([rgb, alpha * 255]).round().clip(0, 255).astype(np.uint8)
    picture[alpha == 0] = 0
    return picture


def gradient_wallpaper(width=320, height=180):
    """Soft diagonal waves between three colours."""
    y, x = np.mgrid[0:height, 0:width] / np.array([[[height]], [[width]]])
    wave = 0.5 + 0.5 * np.sin(6.0 * x + 3.0 * np.sin(4.0 * y) + 2.0 * y)
    a, b, c = np.array([24, 40, 90]), np.array([120, 60, 140]), np.array([250, 170, 120])
    mix = (1 - y)[..., None]
    colour = (a * (1 - wave[..., None]) + b * wave[..., None]) * mix + c * (1 - mix) * wave[..., None] + a * (1 - mix) * (1 - wave[..., None])
    return np.dstack([colour, np.full((height, width), 255.0)]).round().clip(0, 255).astype(np.uint8)


def render(svg, width, height):
    out = subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height)], input=svg.encode(),
                         capture_output=True, check=True).stdout
    return np.asarray(Image.open(io.BytesIO(out)).convert("RGBA")).astype(float)


def over(rgba, background):
    alpha = rgba[..., 3:] / 255.0
    return rgba[..., :3] * alpha + background * (1 - alpha)


def psnr(a, b):
    return 10 * np.log10(255.0 ** 2 / max(float(np.mean((a - b) ** 2)), 1e-12))


def checkerboard(rgba):
    h, w = rgba.shape[:2]
    cells = ((np.arange(h)[:, None] // 8 + np.arange(w)[None, :] // 8) % 2) * 40 + 200
    return over(rgba, cells[..., None].astype(float))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--peer", required=True, help="imagetracer_svg.js")
    parser.add_argument("--out", default="docs/gallery")
    arguments = parser.parse_args()
    out = Path(arguments.out)
    out.mkdir(parents=True, exist_ok=True)
    rows = []
    for name, picture in (("icon", shadowed_icon()), ("wallpaper", gradient_wallpaper())):
        h, w = picture.shape[:2]
        Image.fromarray(checkerboard(picture.astype(float)).astype(np.uint8)).save(out / f"fidelity-{name}-input.png")
        documents = {
            "default": pixmorf.convert_array_to_svg(picture),
            "fidelity": pixmorf.convert_array_to_svg(picture, algorithm="fidelity"),
        }
        with tempfile.TemporaryDirectory() as folder:
            png, svg = Path(folder, "in.png"), Path(folder, "out.svg")
            Image.fromarray(picture).save(png)
            subprocess.run(["node", arguments.peer, str(png), str(svg)], check=True, capture_output=True)
            documents["imagetracerjs"] = svg.read_text()
        cells = []
        for call, document in documents.items():
            rendered = render(document, w, h)
            score = (psnr(over(rendered, 255.0), over(picture.astype(float), 255.0)) +
                     psnr(over(rendered, 0.0), over(picture.astype(float), 0.0))) / 2
            Image.fromarray(checkerboard(rendered).round().astype(np.uint8)).save(out / f"fidelity-{name}-{call}.png")
            cells.append((call, len(document.encode()), score))
        rows.append((name, cells))
    print("| picture | " + " | ".join(call for call, _, _ in rows[0][1]) + " |")
    print("|---|" + "---|" * len(rows[0][1]))
    for name, cells in rows:
        images = " | ".join(f"![{name} {call}](docs/gallery/fidelity-{name}-{call}.png)" for call, _, _ in cells)
        print(f"| ![{name}](docs/gallery/fidelity-{name}-input.png) | {images} |")
        print("| | " + " | ".join(f"{size / 1000:.1f} kB, {score:.1f} dB" for _, size, score in cells) + " |")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Fidelity of the SVG documents of pixmorf and of imagetracerjs, class by class.

    python bench/fidelity.py --pictures DIR --peer PATH/imagetracer_svg.js [--classes icons,art] [--limit N]
                             [--detailed] [--peer-opt KEY=VALUE ...] [--json OUT] [--keep DIR]

DIR holds one folder per class of picture (icons, photos, art, lineart, large,
formats), each holding the pictures. Every picture goes through every call of
CALLS below (pixmorf.convert on its path, in this process) and through the
peer script (`node PEER IN.png OUT.svg`, with imagetracerjs' defaults). The
peer reads PNG only, so it gets the picture as Pillow decodes it (RGBA),
written as PNG. --detailed adds a column with imagetracerjs' detailed options
(DETAILED below); --peer-opt KEY=VALUE, repeatable, adds a column with the
options given.

Each document is rendered at the picture's size with resvg, or rsvg-convert
when resvg is not on PATH. The picture (decoded by Pillow; a picture Pillow
cannot read is skipped) and the rendering are composited over white and over
black (straight alpha, floats in 0..1); PSNR is over the RGB values, SSIM is
the mean over R, G and B of the SSIM with an 11x11 Gaussian window (sigma
1.5) over the inner pixels. A PSNR is at most 100 dB (identical pixels).

Time: for pixmorf the wall seconds of the convert call alone; for the peer
its own `convert_s` (tracing only, without PNG decoding and writing).

The table of each class, and one of all the pictures, gives medians over
its pictures: PSNR over white, over black and the picture's mean of the two,
SSIM (mean of white and black), bytes of the document and seconds; the last
two columns are the medians of the per-picture ratios bytes / peer bytes and
seconds / peer seconds, the peer being imagetracerjs with its defaults. n
counts the pictures rendered of those of the class; failures (a conversion
that raised, a document the renderer refused, such as rsvg-convert's over
1,000,000 elements) are listed under the table. A call the installed module
refuses (TypeError or ValueError on a tiny picture) is shown as n/a.
Pictures run one after another; progress goes to stderr. --json writes every
per-picture number, --keep the SVGs, the renderings and the pictures as PNG.
"""

import argparse
import io
import json
import math
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
from PIL import Image

# The pixmorf calls compared, as (column, keyword arguments of pixmorf.convert).
CALLS = [
    ("default", {}),
    ("fidelity", {"algorithm": "fidelity"}),
]
PEER = "imagetracerjs"
DETAILED = ["numberofcolors=64", "ltres=0.5", "qtres=0.5", "pathomit=0", "roundcoords=2"]
CLASSES = ["icons", "photos", "art", "lineart", "large", "formats"]


def load_picture(path):
    """The picture as Pillow decodes it, RGBA uint8 of shape (height, width, 4)."""
    with Image.open(path) as image:
        return np.asarray(image.convert("RGBA"))


def composite(rgba, background):
    """RGB floats of straight-alpha RGBA over a flat background (0.0 black, 1.0 white)."""
    pixels = rgba.astype(np.float64) / 255.0
    alpha = pixels[..., 3:4]
    return pixels[..., :3] * alpha + background * (1.0 - alpha)


def psnr(a, b):
    mse = float(np.mean((a - b) ** 2))
    return 10.0 * math.log10(1.0 / max(mse, 1e-10))


def gaussian_valid(x, weights):
    """x filtered by the separable window, over the pixels where the window fits whole."""
    n = len(weights)
    rows = sum(w * x[k:x.shape[0] - n + 1 + k] for k, w in enumerate(weights))
    return sum(w * rows[:, k:rows.shape[1] - n + 1 + k] for k, w in enumerate(weights))


def ssim(a, b):
    """Mean SSIM over the RGB channels; 11x11 Gaussian window, sigma 1.5, smaller for tiny pictures."""
    size = min(11, a.shape[0], a.shape[1])
    size -= 1 - size % 2
    offsets = np.arange(size) - size // 2
    weights = np.exp(-offsets ** 2 / (2 * 1.5 ** 2))
    weights /= weights.sum()
    c1, c2 = 0.01 ** 2, 0.03 ** 2
    values = []
    for channel in range(3):
        x, y = a[..., channel], b[..., channel]
        mx, my = gaussian_valid(x, weights), gaussian_valid(y, weights)
        sxx = gaussian_valid(x * x, weights) - mx * mx
        syy = gaussian_valid(y * y, weights) - my * my
        sxy = gaussian_valid(x * y, weights) - mx * my
        index = ((2 * mx * my + c1) * (2 * sxy + c2)) / ((mx * mx + my * my + c1) * (sxx + syy + c2))
        values.append(float(index.mean()))
    return sum(values) / 3


def renderer():
    for name in ("resvg", "rsvg-convert"):
        if shutil.which(name):
            return name
    sys.exit("neither resvg nor rsvg-convert is on PATH (scripts/setup.sh test installs librsvg2-bin)")


def render(tool, svg_path, width, height, png_path, timeout):
    """The document rendered at width x height as RGBA uint8, or the reason it is not."""
    if tool == "resvg":
        argv = [tool, "-w", str(width), "-h", str(height), str(svg_path), str(png_path)]
    else:
        argv = [tool, "-w", str(width), "-h", str(height), "-f", "png", "-o", str(png_path), str(svg_path)]
    try:
        result = subprocess.run(argv, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, f"render failed: over {timeout} s"
    if result.returncode != 0:
        return None, "render failed: " + (result.stderr.strip().splitlines() or ["exit %d" % result.returncode])[-1]
    pixels = load_picture(png_path)
    if pixels.shape[:2] != (height, width):
        return None, f"render failed: {pixels.shape[1]}x{pixels.shape[0]} instead of {width}x{height}"
    return pixels, None


def measure(picture, rendering):
    cell = {}
    for name, background in (("white", 1.0), ("black", 0.0)):
        a, b = composite(picture, background), composite(rendering, background)
        cell["psnr_" + name] = psnr(a, b)
        cell["ssim_" + name] = ssim(a, b)
    cell["psnr"] = (cell["psnr_white"] + cell["psnr_black"]) / 2
    cell["ssim"] = (cell["ssim_white"] + cell["ssim_black"]) / 2
    return cell


def available_calls(pixmorf):
    """The CALLS the installed module accepts; the others are reported missing."""
    buffer = io.BytesIO()
    Image.new("RGBA", (4, 4), (200, 30, 30, 255)).save(buffer, "PNG")
    calls = []
    for name, options in CALLS:
        try:
            pixmorf.convert(buffer.getvalue(), **options)
        except (TypeError, ValueError) as error:
            print(f"{name}: not available in this pixmorf ({type(error).__name__}: {error})", file=sys.stderr)
            continue
        calls.append((name, options))
    return calls


def run_pixmorf(pixmorf, path, options, svg_path):
    start = time.perf_counter()
    try:
        svg = pixmorf.convert(str(path), **options)
    except (Exception, pixmorf.InternalFailure) as error:
        return {"error": f"convert failed: {type(error).__name__}: {error}"}
    seconds = time.perf_counter() - start
    data = svg.encode()
    svg_path.write_bytes(data)
    return {"bytes": len(data), "time_s": seconds}


def run_peer(peer, png_path, options, svg_path, timeout):
    argv = ["node", str(peer), str(png_path), str(svg_path)]
    for option in options:
        argv += ["--opt", option]
    try:
        result = subprocess.run(argv, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return {"error": f"convert failed: over {timeout} s"}
    lines = result.stderr.strip().splitlines()
    if result.returncode != 0 or not lines:
        return {"error": "convert failed: " + (lines[-1] if lines else "exit %d" % result.returncode)}
    return {"bytes": svg_path.stat().st_size, "time_s": json.loads(lines[-1])["convert_s"]}


def pictures_by_class(folder, classes, limit):
    found = {}
    for name in classes:
        files = sorted(p for p in (folder / name).iterdir() if p.is_file()) if (folder / name).is_dir() else []
        if not files:
            print(f"{name}: no pictures in {folder / name}", file=sys.stderr)
        found[name] = files[:limit] if limit else files
    return found


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def table(title, records, columns, missing):
    """The markdown table of one class (or of all), with the failures under it."""
    def number(value, digits):
        return "n/a" if value is None else f"{value:.{digits}f}"

    lines = [f"### {title} ({len(records)} pictures)", "",
             "| call | n | PSNR white | PSNR black | PSNR | SSIM | bytes | seconds | bytes / peer | seconds / peer |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    failures = []
    for column in columns:
        if column in missing:
            lines.append(f"| {column} | 0/{len(records)} | n/a | n/a | n/a | n/a | n/a | n/a | n/a | n/a |")
            continue
        cells = [r["calls"][column] for r in records]
        rendered = [c for c in cells if "psnr" in c]
        converted = [c for c in cells if "bytes" in c]
        failures += [f"{r['class']}/{r['picture']} {column}: {r['calls'][column]['error']}"
                     for r in records if "error" in r["calls"][column]]
        ratios = {}
        for key in ("bytes", "time_s"):
            pairs = [(r["calls"][column].get(key), r["calls"][PEER].get(key)) for r in records]
            ratios[key] = median([a / b for a, b in pairs if a is not None and b]) if column != PEER else None
        bytes_median = median([c["bytes"] for c in converted])
        lines.append(
            f"| {column} | {len(rendered)}/{len(records)} "
            f"| {number(median([c['psnr_white'] for c in rendered]), 2)} "
            f"| {number(median([c['psnr_black'] for c in rendered]), 2)} "
            f"| {number(median([c['psnr'] for c in rendered]), 2)} "
            f"| {number(median([c['ssim'] for c in rendered]), 4)} "
            f"| {'n/a' if bytes_median is None else round(bytes_median)} "
            f"| {number(median([c['time_s'] for c in converted]), 3)} "
            f"| {'' if column == PEER else number(ratios['bytes'], 2)} "
            f"| {'' if column == PEER else number(ratios['time_s'], 2)} |")
    lines += [""] + [f"- {failure}" for failure in failures] + ([""] if failures else [])
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pictures", required=True, type=Path, help="folder of CLASS/PICTURE")
    parser.add_argument("--peer", required=True, type=Path, help="imagetracer_svg.js")
    parser.add_argument("--classes", default=",".join(CLASSES), help="comma-separated classes (default: all six)")
    parser.add_argument("--limit", type=int, default=0, help="at most N pictures per class")
    parser.add_argument("--detailed", action="store_true", help="add imagetracerjs with its detailed options")
    parser.add_argument("--peer-opt", action="append", default=[], metavar="KEY=VALUE",
                        help="add imagetracerjs with these options (repeatable)")
    parser.add_argument("--json", type=Path, help="write every per-picture number here")
    parser.add_argument("--keep", type=Path, help="keep the pictures as PNG, the SVGs and their renderings here")
    parser.add_argument("--timeout", type=float, default=600, help="seconds allowed to one peer run or rendering")
    args = parser.parse_args()
    if not args.pictures.is_dir():
        parser.error(f"no folder {args.pictures}")
    if not args.peer.is_file():
        parser.error(f"no file {args.peer}")

    try:
        import pixmorf
    except ImportError as error:
        print(f"pixmorf is not importable ({error}); only the peer is measured", file=sys.stderr)
        pixmorf = None
    calls = available_calls(pixmorf) if pixmorf else []
    peers = [(PEER, [])]
    if args.detailed:
        peers.append((PEER + "-detailed", DETAILED))
    if args.peer_opt:
        peers.append((PEER + "-opt", args.peer_opt))
    columns = [name for name, _ in CALLS] + [name for name, _ in peers]
    missing = {name for name, _ in CALLS} - {name for name, _ in calls}
    tool = renderer()
    print(f"rendering with {tool}", file=sys.stderr)

    classes = [c for c in args.classes.split(",") if c]
    groups = pictures_by_class(args.pictures, classes, args.limit)
    total = sum(len(files) for files in groups.values())
    records = []
    with tempfile.TemporaryDirectory() as scratch:
        out = args.keep or Path(scratch)
        done = 0
        for group, files in groups.items():
            (out / group).mkdir(parents=True, exist_ok=True)
            for path in files:
                done += 1
                print(f"[{done}/{total}] {group}/{path.name}", file=sys.stderr)
                try:
                    picture = load_picture(path)
                except Exception as error:
                    print(f"  skipped: Pillow cannot read it ({error})", file=sys.stderr)
                    continue
                height, width = picture.shape[:2]
                base = out / group / path.name
                png_path = base.with_name(path.name + ".png")
                Image.fromarray(picture, "RGBA").save(png_path)
                record = {"class": group, "picture": path.name, "width": width, "height": height, "calls": {}}
                for name, options in calls:
                    svg_path = base.with_name(f"{path.name}.{name}.svg")
                    record["calls"][name] = run_pixmorf(pixmorf, path, options, svg_path)
                for name, options in peers:
                    svg_path = base.with_name(f"{path.name}.{name}.svg")
                    record["calls"][name] = run_peer(args.peer, png_path, options, svg_path, args.timeout)
                for name in columns:
                    cell = record["calls"].setdefault(name, {"error": "n/a"})
                    if "bytes" in cell:
                        svg_path = base.with_name(f"{path.name}.{name}.svg")
                        rendering, error = render(tool, svg_path, width, height,
                                                  base.with_name(f"{path.name}.{name}.render.png"), args.timeout)
                        if error:
                            cell["error"] = error
                        else:
                            cell.update(measure(picture, rendering))
                    if name in missing:
                        continue
                    summary = cell.get("error") or (f"{cell['bytes']} B {cell['time_s']:.3f} s "
                                                    f"PSNR {cell['psnr']:.2f} SSIM {cell['ssim']:.4f}")
                    print(f"  {name}: {summary}", file=sys.stderr)
                records.append(record)

    for name in missing:
        for record in records:
            record["calls"][name] = {"error": "n/a"}
    report = [table(group, [r for r in records if r["class"] == group], columns, missing) for group in groups]
    if len(groups) > 1:
        report.append(table("all", records, columns, missing))
    print("\n".join(report))
    if args.json:
        args.json.write_text(json.dumps({"renderer": tool, "missing": sorted(missing), "pictures": records},
                                        indent=1) + "\n")


if __name__ == "__main__":
    main()

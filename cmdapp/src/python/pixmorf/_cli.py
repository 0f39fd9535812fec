"""The pixmorf command: converts image files, folders or standard input to SVG.

Output names: INPUT/name.ext becomes name.svg beside it (or in OUTDIR). When
several inputs of one run would get the same SVG file (photo.png and
photo.jpg), each of them keeps its extension instead: photo.png.svg and
photo.jpg.svg. Any name still shared after that gets a number (-2, -3, ...).
Standard input goes to standard output, or to stdin.svg in OUTDIR.
An existing SVG file of the same name is replaced, but only once its new
content is complete: it is written to a temporary file first and renamed.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import importlib
import multiprocessing
import os
import secrets
import sys
from collections import defaultdict
from dataclasses import dataclass
from pathlib import Path
from typing import Any, Iterable

import pixmorf

# File extensions that pixmorf decodes; a folder contributes the files named so.
IMAGE_EXTENSIONS = frozenset(
    "png jpg jpeg gif webp pbm pam ppm pgm tif tiff tga dds bmp ico hdr ff farbfeld".split()
)

STANDARD_STREAM = "-"

FAILURE_TEXTS = {
    "Failed to decode img_bytes. ": "not an image pixmorf can read (unknown format or damaged data)",
    "Failed to convert the image. ": "the conversion failed (no colour is left unused to mark transparency)",
}


# (option, type, default, metavar, effect) of the numeric conversion options.
NUMBER_OPTIONS: list[tuple[str, type, object, str, str]] = [
    ("filter_speckle", int, 4, "N", "drop patches of fewer than N*N pixels"),
    ("color_precision", int, 6, "N", "significant bits per colour channel, 1 to 8"),
    ("layer_difference", int, 16, "N", "colour difference between stacked layers"),
    ("corner_threshold", int, 60, "DEGREES", "smallest angle kept as a corner"),
    ("length_threshold", float, 4.0, "X", "length threshold of spline smoothing, in pixels"),
    ("max_iterations", int, 10, "N", "iteration limit of spline smoothing"),
    ("splice_threshold", int, 45, "DEGREES", "smallest angle change that splits a spline"),
]


@dataclass
class Job:
    source: Path | None  # None: standard input
    target: Path | None  # None: standard output
    fallback_format: str | None


def default_jobs() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not on every platform
        return os.cpu_count() or 1


def argument_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="pixmorf",
        description="Converts raster images to SVG documents.",
        epilog=__doc__.split("\n", 2)[2].strip(),
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument(
        "inputs", nargs="+", metavar="INPUT",
        help="an image file, a folder (its image files, by extension) or - for standard input",
    )
    where = parser.add_mutually_exclusive_group()
    where.add_argument(
        "-o", "--output", metavar="OUT",
        help="the SVG file for a single INPUT; - for standard output (default: INPUT's name with .svg, "
        "beside it; standard output for standard input)",
    )
    where.add_argument(
        "-d", "--output-dir", metavar="OUTDIR", type=Path,
        help="write the SVG files into OUTDIR, created if missing; folders keep their inner layout "
        "(default: beside each input)",
    )
    parser.add_argument("-r", "--recursive", action="store_true",
                        help="take the image files of sub-folders of folder INPUTs too (default: off)")
    parser.add_argument("-j", "--jobs", type=positive_int, default=default_jobs(), metavar="N",
                        help="worker processes converting files at once (default: %(default)s, the cores here)")
    parser.add_argument("--format", metavar="NAME",
                        help="the format of inputs whose content does not show it, such as tga "
                        "(default: the file's extension)")
    parser.add_argument("--version", action="version", version=f"pixmorf {pixmorf.__version__}")

    options = parser.add_argument_group("conversion options")
    options.add_argument("--colormode", choices=["color", "binary"], default="color",
                         help="color traces every colour; binary traces dark pixels (red below 128) "
                         "in black (default: %(default)s)")
    options.add_argument("--hierarchical", choices=["stacked", "cutout"], default="stacked",
                         help="stacked paints shapes over each other; cutout leaves holes where others "
                         "lie (default: %(default)s)")
    options.add_argument("--mode", choices=["spline", "polygon", "none"], default="spline",
                         help="outline curves: smooth splines, straight polygons, or pixel edges "
                         "(default: %(default)s)")
    for name, kind, default, metavar, effect in NUMBER_OPTIONS:
        options.add_argument("--" + name.replace("_", "-"), type=kind, default=default, metavar=metavar,
                             help=effect + " (default: %(default)s)")
    options.add_argument("--path-precision", type=int, default=None, metavar="N",
                         help="decimals of path coordinates; 2 makes files about half as large "
                         "(default: exact coordinates)")
    options.add_argument("--view-box", action="store_true",
                         help="write a viewBox, so that browsers and notebooks scale the drawing (default: off)")
    options.add_argument("--opacity", action="store_true",
                         help="write fill-opacity for translucent shapes (default: off, drawn opaque)")
    return parser


def positive_int(text: str) -> int:
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be 1 or more, not {value}")
    return value


def conversion_options(arguments: argparse.Namespace) -> dict[str, Any]:
    names = ["colormode", "hierarchical", "mode"] + [option[0] for option in NUMBER_OPTIONS]
    names += ["path_precision", "view_box", "opacity"]
    return {name: getattr(arguments, name) for name in names}


def folder_images(folder: Path, recursive: bool) -> list[Path]:
    found = folder.rglob("*") if recursive else folder.iterdir()
    return sorted(path for path in found if path.suffix[1:].lower() in IMAGE_EXTENSIONS and path.is_file())


def collect_jobs(arguments: argparse.Namespace, parser: argparse.ArgumentParser) -> tuple[list[Job], list[str]]:
    """The conversions to run, and failure lines for inputs that cannot be had."""
    jobs: list[Job] = []
    failures: list[str] = []
    seen: set[Path] = set()
    output_dir: Path | None = arguments.output_dir

    def add(source: Path, target_dir: Path) -> None:
        if source.resolve() in seen:
            return
        seen.add(source.resolve())
        fallback = arguments.format or source.suffix[1:] or None
        jobs.append(Job(source, target_dir / (source.stem + ".svg"), fallback))

    if arguments.inputs.count(STANDARD_STREAM) > 1:
        parser.error("standard input (-) can be read only once")
    for name in arguments.inputs:
        if name == STANDARD_STREAM:
            target = None if output_dir is None else output_dir / "stdin.svg"
            jobs.append(Job(None, target, arguments.format))
            continue
        path = Path(name)
        if path.is_dir():
            for image in folder_images(path, arguments.recursive):
                base = image.parent if output_dir is None else output_dir / image.parent.relative_to(path)
                add(image, base)
        elif path.exists():
            add(path, path.parent if output_dir is None else output_dir)
        else:
            failures.append(f"pixmorf: {name}: no such file or folder")

    if arguments.output is not None:
        if len(arguments.inputs) != 1 or len(jobs) > 1 or Path(arguments.inputs[0]).is_dir():
            parser.error("-o takes a single input file; use -d OUTDIR for several")
        for job in jobs:
            job.target = None if arguments.output == STANDARD_STREAM else Path(arguments.output)
            if job.source is not None and job.target is not None and job.target.resolve() == job.source.resolve():
                parser.error(f"the SVG file would replace the input {job.source}")
    distinct_targets(jobs)
    return jobs, failures


def name_key(path: Path) -> str:
    # Case-folded: on a case-insensitive file system Photo.svg is photo.svg.
    return os.path.normcase(os.path.abspath(path)).casefold()


def distinct_targets(jobs: list[Job]) -> None:
    """Gives every job an SVG file of its own (see the module's description)."""
    sharing: dict[str, list[Job]] = defaultdict(list)
    for job in jobs:
        if job.target is not None and job.source is not None:
            sharing[name_key(job.target)].append(job)
    for group in sharing.values():
        if len(group) > 1:
            for job in group:
                assert job.source is not None and job.target is not None
                job.target = job.target.with_name(job.source.name + ".svg")
    taken: set[str] = set()
    for job in jobs:
        if job.target is None:
            continue
        candidate, number = job.target, 1
        while name_key(candidate) in taken:
            number += 1
            candidate = job.target.with_name(f"{job.target.name[:-4]}-{number}.svg")
        job.target = candidate
        taken.add(name_key(candidate))


def write_replacing(target: Path, text: str) -> None:
    """Writes the file whole under a temporary name, then renames it over target."""
    target.parent.mkdir(parents=True, exist_ok=True)
    temporary = target.with_name(f".{target.name}.{secrets.token_hex(6)}.tmp")
    descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
    try:
        with os.fdopen(descriptor, "w", encoding="utf-8", newline="") as file:
            file.write(text)
            file.flush()
            os.fsync(file.fileno())
        os.replace(temporary, target)
    except BaseException:
        temporary.unlink(missing_ok=True)
        raise


def convert(data: bytes, fallback_format: str | None, options: dict[str, Any]) -> str:
    return pixmorf._convert_encoded_to_svg(data, fallback_format, **options)


def run_job(job: Job, options: dict[str, Any], data: bytes | None = None) -> str | None:
    """Converts one input; returns the failure line, or None. Runs in a worker process too."""
    label = "standard input" if job.source is None else str(job.source)
    try:
        if data is None:
            assert job.source is not None
            data = job.source.read_bytes()
        text = convert(data, job.fallback_format, options)
        if job.target is None:
            sys.stdout.write(text)
            sys.stdout.flush()
        else:
            write_replacing(job.target, text)
    except OSError as error:
        return f"pixmorf: {label}: {error.strerror or error}"
    except (KeyboardInterrupt, SystemExit):
        raise
    except BaseException as error:
        # pixmorf raises Exception for pictures it cannot read or convert, and
        # its own BaseException class for internal failures.
        message = FAILURE_TEXTS.get(str(error), str(error) or type(error).__name__)
        return f"pixmorf: {label}: {message}"
    return None


class Progress:
    """A bar on standard error when it is a terminal and tqdm is installed; else silent."""

    def __init__(self, total: int) -> None:
        self.bar: Any = None
        if not sys.stderr.isatty():
            return
        try:
            tqdm = importlib.import_module("tqdm").tqdm  # optional: pixmorf[progress]
        except ImportError:
            return
        self.bar = tqdm(total=total, unit="file", dynamic_ncols=True, file=sys.stderr)

    @property
    def shown(self) -> bool:
        return self.bar is not None

    def advance(self) -> None:
        if self.bar is not None:
            self.bar.update(1)

    def tick(self) -> None:
        if self.bar is not None:
            self.bar.refresh()  # the elapsed time moves during a long conversion

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()


def run_in_workers(jobs: list[Job], options: dict[str, Any], workers: int, progress: Progress) -> Iterable[str]:
    # Largest files first: a big picture started last would keep one worker
    # busy long after the others ran out of work.
    jobs = sorted(jobs, key=lambda job: job.source.stat().st_size if job.source else 0, reverse=True)
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(max_workers=workers, mp_context=context) as pool:
        source_of = {pool.submit(run_job, job, options): job.source for job in jobs}
        pending = set(source_of)
        try:
            while pending:
                done, pending = concurrent.futures.wait(pending, timeout=0.5,
                                                        return_when=concurrent.futures.FIRST_COMPLETED)
                progress.tick()
                for future in done:
                    progress.advance()
                    try:
                        failure = future.result()
                    except concurrent.futures.process.BrokenProcessPool:
                        failure = f"pixmorf: {source_of[future]}: a worker process ended abruptly"
                    if failure is not None:
                        yield failure
        except BaseException:
            pool.shutdown(wait=False, cancel_futures=True)
            raise


def main(argv: list[str] | None = None) -> int:
    parser = argument_parser()
    arguments = parser.parse_args(argv)
    options = conversion_options(arguments)
    jobs, failures = collect_jobs(arguments, parser)
    for line in failures:
        print(line, file=sys.stderr)

    # Standard input and output belong to this process.
    here: list[Job] = []
    files: list[Job] = []
    for job in jobs:
        (here if job.source is None or job.target is None else files).append(job)
    for job in here:
        data = sys.stdin.buffer.read() if job.source is None else None
        if (failure := run_job(job, options, data)) is not None:
            failures.append(failure)
            print(failure, file=sys.stderr)

    progress = Progress(len(files)) if files else None
    try:
        if files and (progress is not None and progress.shown or (len(files) > 1 and arguments.jobs > 1)):
            assert progress is not None
            workers = min(arguments.jobs, len(files))
            results: Iterable[str | None] = run_in_workers(files, options, workers, progress)
        else:
            results = (run_job(job, options) for job in files)
        for failure in results:
            if failure is not None:
                failures.append(failure)
                if progress is not None and progress.shown:
                    progress.bar.write(failure, file=sys.stderr)
                else:
                    print(failure, file=sys.stderr)
    except KeyboardInterrupt:
        return 130
    finally:
        if progress is not None:
            progress.close()
    return 1 if failures else 0

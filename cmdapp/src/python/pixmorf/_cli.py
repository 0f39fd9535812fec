"""The pixmorf command: converts image files, folders or standard input to SVG.

Output names: INPUT/name.ext becomes name.svg beside it (or in OUTDIR). When
several inputs of one run would get the same SVG file (photo.png and
photo.jpg), each of them keeps its extension instead: photo.png.svg and
photo.jpg.svg. Any name still shared after that gets a number (-2, -3, ...).
Standard input goes to standard output, or to stdin.svg in OUTDIR.

Every file is written by the library: a regular file is replaced only once
its new content is complete, a symbolic link is followed, a FIFO or a device
is written directly, and a replaced file keeps its permissions. Inputs must be
regular files. Ctrl-C or SIGTERM stops the run at once (exit status 130 or
143) and leaves no partial or temporary file.
"""

from __future__ import annotations

import argparse
import contextlib
import importlib
import math
import os
import pickle
import queue
import selectors
import signal
import struct
import subprocess
import sys
import threading
import time
from collections import defaultdict
from dataclasses import dataclass
from pathlib import Path
from typing import IO, Any, Callable, Iterator

import pixmorf

STANDARD_STREAM = "-"
# Exit statuses of a run stopped by a signal, as a shell reports them.
INTERRUPTED = 128 + signal.SIGINT
TERMINATED = 128 + signal.SIGTERM


@dataclass
class Job:
    source: Path | None  # None: standard input
    target: Path | None  # None: standard output
    format: str | None

    @property
    def label(self) -> str:
        return "standard input" if self.source is None else str(self.source)


class Terminated(BaseException):
    """SIGTERM, raised in the main thread like KeyboardInterrupt for SIGINT."""


def raise_terminated(signum: int, frame: object) -> None:
    raise Terminated()


@contextlib.contextmanager
def signals_held() -> Iterator[None]:
    """Keeps SIGINT and SIGTERM from interrupting the block; they come afterwards."""
    if sys.platform == "win32":  # signals only ever reach the main thread there
        yield
        return
    held = {signal.SIGINT, signal.SIGTERM}
    previous = signal.pthread_sigmask(signal.SIG_BLOCK, held)
    try:
        yield
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, previous)


def available_cores() -> int:
    if sys.platform != "win32" and sys.platform != "darwin":  # macOS and Windows have no affinity masks
        try:
            return len(os.sched_getaffinity(0))
        except AttributeError:  # not on every other system either
            pass
    return os.cpu_count() or 1


# ---- The options: read from the module's table -------------------------------------------


def bounded_integer(minimum: float, maximum: float | None, accepts: str) -> Callable[[str], int]:
    def parse(text: str) -> int:
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"must be {accepts}, not {text!r}") from None
        if value < minimum or (maximum is not None and value > maximum):
            raise argparse.ArgumentTypeError(f"must be {accepts}, not {value}")
        return value

    return parse


def finite_above(minimum: float, accepts: str) -> Callable[[str], float]:
    def parse(text: str) -> float:
        try:
            value = float(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"must be {accepts}, not {text!r}") from None
        if not math.isfinite(value) or not value > minimum:
            raise argparse.ArgumentTypeError(f"must be {accepts}, not {text}")
        return value

    return parse


def add_conversion_options(group: argparse._ArgumentGroup) -> None:
    for name, kind, choices, minimum, maximum, default, metavar, effect, accepts in pixmorf._OPTIONS:
        lowest = 0.0 if minimum is None else minimum
        flag = "--" + name.replace("_", "-")
        shown = "exact coordinates" if default is None else default
        if kind == "flag":
            group.add_argument(flag, action="store_true", help=f"{effect} (default: off)")
        elif kind == "choice":
            group.add_argument(flag, choices=choices, default=default, help=f"{effect} (default: {shown})")
        elif kind == "real":
            group.add_argument(flag, type=finite_above(lowest, accepts), default=default, metavar=metavar,
                               help=f"{effect} (default: {shown})")
        else:
            group.add_argument(flag, type=bounded_integer(lowest, maximum, accepts), default=default,
                               metavar=metavar, help=f"{effect} (default: {shown})")


def argument_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="pixmorf",
        description="Converts raster images to SVG documents.",
        epilog=(__doc__ or "").split("\n", 2)[2].strip(),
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
    parser.add_argument("-j", "--jobs", type=bounded_integer(1, None, "an integer of at least 1"),
                        default=available_cores(), metavar="N",
                        help="worker processes converting files at once, each with cores/N threads "
                        "(default: %(default)s, the cores here)")
    parser.add_argument("--format", metavar="NAME", type=str.lower, choices=pixmorf._FORMATS,
                        help="the format of inputs whose first bytes do not show it, such as tga "
                        "(default: the file's extension)")
    parser.add_argument("--version", action="version", version=f"pixmorf {pixmorf.__version__}")
    add_conversion_options(parser.add_argument_group("conversion options"))
    return parser


def conversion_options(arguments: argparse.Namespace) -> dict[str, Any]:
    return {row[0]: getattr(arguments, row[0]) for row in pixmorf._OPTIONS}


# ---- The jobs ----------------------------------------------------------------------------


def folder_images(folder: Path, recursive: bool) -> list[Path]:
    found = folder.rglob("*") if recursive else folder.iterdir()
    extensions = frozenset(pixmorf._FORMATS)
    return sorted(path for path in found if path.suffix[1:].lower() in extensions and path.is_file())


def collect_jobs(arguments: argparse.Namespace, parser: argparse.ArgumentParser) -> tuple[list[Job], list[str]]:
    """The conversions to run, and failure lines for inputs that give none."""
    jobs: list[Job] = []
    failures: list[str] = []
    seen: set[Path] = set()
    output_dir: Path | None = arguments.output_dir

    def add(source: Path, target_dir: Path) -> None:
        if source.resolve() in seen:
            return
        seen.add(source.resolve())
        jobs.append(Job(source, target_dir / (source.stem + ".svg"), arguments.format))

    if arguments.inputs.count(STANDARD_STREAM) > 1:
        parser.error("standard input (-) can be read only once")
    for name in arguments.inputs:
        if name == STANDARD_STREAM:
            target = None if output_dir is None else output_dir / "stdin.svg"
            jobs.append(Job(None, target, arguments.format))
            continue
        path = Path(name)
        if path.is_dir():
            images = folder_images(path, arguments.recursive)
            if not images:
                extensions = ", ".join(pixmorf._FORMATS)
                failures.append(f"pixmorf: {name}: no image files in this folder (extensions: {extensions})")
            for image in images:
                add(image, image.parent if output_dir is None else output_dir / image.parent.relative_to(path))
        else:
            # The library reports a missing or unreadable file by its name.
            add(path, path.parent if output_dir is None else output_dir)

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


# ---- One conversion ----------------------------------------------------------------------


def failure_line(job: Job, error: BaseException) -> str:
    """One line naming the file the failure is about."""
    if isinstance(error, OSError):
        name = job.label if error.filename is None else os.fsdecode(error.filename)
        return f"pixmorf: {name}: {error.strerror or error}"
    if isinstance(error, pixmorf.DecodeError):
        return f"pixmorf: {job.label}: not an image pixmorf can read (unknown format or damaged data)"
    if isinstance(error, pixmorf.InternalFailure):
        return f"pixmorf: {job.label}: internal failure: {error}"
    return f"pixmorf: {job.label}: {error or type(error).__name__}"


def run_job(job: Job, options: dict[str, Any], data: bytes | None = None) -> str | None:
    """Converts one input; returns the failure line, or None."""
    try:
        source: Any = job.source if data is None else data
        if job.target is None:
            text = pixmorf.convert(source, format=job.format, **options)
            sys.stdout.write(text)
            sys.stdout.flush()
        else:
            job.target.parent.mkdir(parents=True, exist_ok=True)
            pixmorf.convert(source, job.target, format=job.format, **options)
    except (KeyboardInterrupt, SystemExit, Terminated):
        raise
    except (OSError, ValueError, MemoryError, pixmorf.InternalFailure) as error:
        return failure_line(job, error)
    return None


# ---- Worker processes --------------------------------------------------------------------
#
# Each worker is a Python process that reads jobs from its standard input and
# answers each with its failure line (or None) on its standard output, one
# pickled frame each way. The parent hands out a job whenever a worker
# answers, so a stop means only that no further job is handed out, and
# SIGINT to the workers stops the conversions they run (the library removes
# what it was writing).
#
# Windows can neither wait on pipes with select() nor send signals between
# processes: there one thread per worker waits for its answers, a stop ends
# the workers (the parent removes what they were writing), and each worker
# watches its parent itself. PIXMORF_TEST_PORTABLE_WORKERS=1 takes that path
# elsewhere too, so that it is tested everywhere.

FRAME_HEADER = struct.Struct(">I")
WORKER_CODE = "from pixmorf._cli import worker_main; worker_main()"
# How often a worker without Linux's parent-death signal looks for its parent.
PARENT_CHECK_SECONDS = 0.2


def portable_workers() -> bool:
    """Whether the worker pool takes the path that works on Windows too."""
    return sys.platform == "win32" or os.environ.get("PIXMORF_TEST_PORTABLE_WORKERS") == "1"
# How long stopped workers get to end on their own before they are killed.
STOP_GRACE_SECONDS = 0.5


def write_frame(stream: IO[bytes], value: object) -> None:
    data = pickle.dumps(value)
    stream.write(FRAME_HEADER.pack(len(data)) + data)
    stream.flush()


def read_exactly(stream: IO[bytes], count: int) -> bytes | None:
    data = b""
    while len(data) < count:
        piece = stream.read(count - len(data))
        if not piece:
            return None
        data += piece
    return data


def read_frame(stream: IO[bytes]) -> tuple[bool, Any]:
    """(True, value), or (False, None) at the end of the stream."""
    header = read_exactly(stream, FRAME_HEADER.size)
    if header is None:
        return False, None
    data = read_exactly(stream, FRAME_HEADER.unpack(header)[0])
    return (False, None) if data is None else (True, pickle.loads(data))


def interrupt(process: subprocess.Popen[bytes], portable: bool) -> None:
    """Stops a worker's conversion: SIGINT, which the library checks for. Without
    signals between processes the worker is ended instead; the file it was
    writing is put in place whole or not at all either way, and the parent
    removes what the ended worker left."""
    if portable:
        process.terminate()
    else:
        process.send_signal(signal.SIGINT)


def parent_alive(parent: int) -> bool:
    """Whether the process `parent` still runs (on Windows, still exists)."""
    if sys.platform == "win32":
        import ctypes
        from ctypes import wintypes

        kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)
        kernel32.OpenProcess.argtypes = [wintypes.DWORD, wintypes.BOOL, wintypes.DWORD]
        kernel32.OpenProcess.restype = wintypes.HANDLE
        kernel32.WaitForSingleObject.argtypes = [wintypes.HANDLE, wintypes.DWORD]
        kernel32.WaitForSingleObject.restype = wintypes.DWORD
        kernel32.CloseHandle.argtypes = [wintypes.HANDLE]
        synchronize, wait_timeout = 0x00100000, 0x00000102
        handle = kernel32.OpenProcess(synchronize, False, parent)
        if not handle:
            return False
        try:
            return bool(kernel32.WaitForSingleObject(handle, 0) == wait_timeout)
        finally:
            kernel32.CloseHandle(handle)
    # An orphan gets another parent: init, or the nearest subreaper.
    return os.getppid() == parent


def watch_parent(parent: int) -> None:
    """Stops this worker's conversion, as Ctrl-C does, once the parent has ended."""
    while parent_alive(parent):
        time.sleep(PARENT_CHECK_SECONDS)
    import _thread

    _thread.interrupt_main(signal.SIGINT)


def end_with_parent(portable: bool) -> bool:
    """Makes this worker stop when its parent ends, also in the middle of a
    conversion: Linux sends SIGTERM then (PR_SET_PDEATHSIG); elsewhere (macOS,
    Windows) a thread watches the parent. False when the parent has already ended."""
    parent = os.getppid()
    if sys.platform.startswith("linux") and not portable:
        try:
            import ctypes

            libc = ctypes.CDLL(None, use_errno=True)
            pr_set_pdeathsig = 1
            if libc.prctl(pr_set_pdeathsig, signal.SIGTERM) == 0:
                # The parent may have ended before the request took effect.
                return os.getppid() == parent and parent != 1
        except (ImportError, OSError, AttributeError):
            # A Python without ctypes (built without libffi): a thread
            # watches the parent instead, as elsewhere.
            pass
    if not parent_alive(parent) or parent == 1:
        return False
    threading.Thread(target=watch_parent, args=(parent,), daemon=True).start()
    return True


def stop_worker(signum: int, frame: object) -> None:
    """Ends a worker's work on the first SIGINT or SIGTERM. Later ones, such as
    the parent's repeated stop, are ignored, and so are those already pending:
    they must not interrupt the worker's way out."""
    for number in (signal.SIGINT, signal.SIGTERM):
        signal.signal(number, signal.SIG_IGN)
    raise KeyboardInterrupt if signum == signal.SIGINT else Terminated()


def worker_main() -> None:
    for number in (signal.SIGINT, signal.SIGTERM):
        signal.signal(number, stop_worker)
    source, sink = sys.stdin.buffer, sys.stdout.buffer
    # Nothing else may write to the answers' stream.
    sys.stdout = sys.stderr
    try:
        if not end_with_parent(portable_workers()):
            return
        ok, options = read_frame(source)
        while ok:
            ok, job = read_frame(source)
            if ok:
                write_frame(sink, run_job(job, options))
    except (KeyboardInterrupt, Terminated, BrokenPipeError):
        pass
    finally:
        os._exit(0)


@dataclass
class Worker:
    process: subprocess.Popen[bytes]
    job: Job | None = None


def leftover_files(job: Job, pid: int) -> list[Path]:
    """Temporary files that a killed worker `pid` may have left beside the job's output."""
    if job.target is None:
        return []
    return list(job.target.parent.glob(f".pixmorf-{pid}-*.tmp"))


class WorkerPool:
    def __init__(self, count: int, options: dict[str, Any], threads: int) -> None:
        self.options = options
        self.environment = dict(os.environ, PIXMORF_NUM_THREADS=str(threads))
        # The workers import this same pixmorf, wherever it was found.
        package_parent = str(Path(pixmorf.__file__).resolve().parent.parent)
        paths = [package_parent, self.environment.get("PYTHONPATH", "")]
        self.environment["PYTHONPATH"] = os.pathsep.join(path for path in paths if path)
        self.portable = portable_workers()
        # Answers arrive through select() on the workers' pipes, or, where
        # pipes cannot be selected, from one reading thread per worker.
        self.selector = None if self.portable else selectors.DefaultSelector()
        self.answers: queue.Queue[tuple[Worker, bool, Any]] = queue.Queue()
        self.workers: list[Worker] = []
        for _ in range(count):
            self.start_worker()
        # A stop reaches the workers at once, from the handler, before the
        # main thread unwinds to close(): a conversion about to put its file
        # in place sees it in time.
        self.previous_handlers = {number: signal.getsignal(number) for number in (signal.SIGINT, signal.SIGTERM)}
        for number in self.previous_handlers:
            signal.signal(number, self.forward_stop)

    def forward_stop(self, signum: int, frame: Any) -> None:
        for worker in self.workers:
            try:
                interrupt(worker.process, self.portable)
            except OSError:
                pass
        previous = self.previous_handlers[signal.Signals(signum)]
        if callable(previous):
            previous(signum, frame)
        raise KeyboardInterrupt if signum == signal.SIGINT else Terminated()

    def start_worker(self) -> Worker:
        process = subprocess.Popen([sys.executable, "-c", WORKER_CODE], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, env=self.environment)
        assert process.stdin is not None and process.stdout is not None
        worker = Worker(process)
        write_frame(process.stdin, self.options)
        if self.selector is not None:
            self.selector.register(process.stdout, selectors.EVENT_READ, worker)
        else:
            threading.Thread(target=self.pass_answers_on, args=(worker,), daemon=True).start()
        self.workers.append(worker)
        return worker

    def pass_answers_on(self, worker: Worker) -> None:
        """Puts each answer of the worker in the queue, then the end of its stream."""
        assert worker.process.stdout is not None
        ok = True
        while ok:
            try:
                ok, answer = read_frame(worker.process.stdout)
            except (OSError, ValueError):  # the stream broke or was closed
                ok, answer = False, None
            self.answers.put((worker, ok, answer))

    def wait_for_answers(self, timeout: float) -> list[tuple[Worker, bool, Any]]:
        """What came within `timeout` seconds: (worker, True, answer), or
        (worker, False, None) where the worker's stream ended."""
        if self.selector is not None:
            found = []
            for key, _ in self.selector.select(timeout=timeout):
                worker = key.data
                assert worker.process.stdout is not None
                found.append((worker, *read_frame(worker.process.stdout)))
            return found
        try:
            found = [self.answers.get(timeout=timeout)]
        except queue.Empty:
            return []
        while not self.answers.empty():
            found.append(self.answers.get_nowait())
        return found

    def retire(self, worker: Worker) -> None:
        assert worker.process.stdout is not None
        if self.selector is not None:
            self.selector.unregister(worker.process.stdout)
        self.workers.remove(worker)
        worker.process.wait()

    def give(self, worker: Worker, job: Job) -> None:
        assert worker.process.stdin is not None
        worker.job = job
        try:
            write_frame(worker.process.stdin, job)
        except OSError:
            # The worker ended after its last answer (killed between jobs).
            # The end of its stream is on its way and reports this job as
            # not converted; the input is closed now, so that nothing tries
            # to flush the frame into it again.
            with contextlib.suppress(OSError):
                worker.process.stdin.close()

    def run(self, jobs: list[Job], tick: Callable[[], None]) -> Iterator[str | None]:
        """Runs the jobs; yields each one's failure line (or None) as it ends."""
        pending = list(reversed(jobs))
        for worker in list(self.workers):
            if pending:
                self.give(worker, pending.pop())
        while any(worker.job is not None for worker in self.workers):
            answers = self.wait_for_answers(timeout=0.5)
            tick()
            for worker, ok, answer in answers:
                if worker.job is None:  # an idle worker ended (killed): it is no longer used
                    if worker in self.workers:
                        self.retire(worker)
                    continue
                line, free = self.collect(worker, ok, answer)
                if pending:
                    self.give(free or self.start_worker(), pending.pop())
                yield line

    def collect(self, worker: Worker, ok: bool, answer: Any) -> tuple[str | None, Worker | None]:
        """The answer of a worker whose job ended, and the worker if it is still there."""
        assert worker.job is not None
        job, worker.job = worker.job, None
        if ok:
            return answer, worker
        # The worker ended in the middle of the job: killed, or out of memory.
        self.retire(worker)
        for leftover in leftover_files(job, worker.process.pid):
            leftover.unlink(missing_ok=True)
        status = worker.process.returncode
        how = f"by signal {-status}" if status < 0 else f"with status {status}"
        return f"pixmorf: {job.label}: the worker process converting it ended {how}", None

    def close(self, stopping: bool) -> None:
        """Ends every worker: at once (SIGINT, then SIGKILL) when stopping, else by closing its input."""
        for worker in self.workers:
            try:
                if stopping:
                    interrupt(worker.process, self.portable)
                else:
                    assert worker.process.stdin is not None
                    worker.process.stdin.close()
            except OSError:
                pass
        for number, handler in self.previous_handlers.items():
            signal.signal(number, handler)
        deadline = time.monotonic() + STOP_GRACE_SECONDS
        for worker in self.workers:
            try:
                worker.process.wait(timeout=max(0.0, deadline - time.monotonic()) if stopping else None)
            except subprocess.TimeoutExpired:
                worker.process.kill()
                worker.process.wait()
            if worker.job is not None:
                for leftover in leftover_files(worker.job, worker.process.pid):
                    leftover.unlink(missing_ok=True)
            for stream in (worker.process.stdin, worker.process.stdout):
                if stream is not None:
                    try:
                        stream.close()
                    except OSError:
                        pass
        if self.selector is not None:
            self.selector.close()


# ---- The run -----------------------------------------------------------------------------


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

    def advance(self) -> None:
        if self.bar is not None:
            self.bar.update(1)

    def tick(self) -> None:
        if self.bar is not None:
            self.bar.refresh()  # the elapsed time moves during a long conversion

    def report(self, line: str) -> None:
        if self.bar is not None:
            self.bar.write(line, file=sys.stderr)
        else:
            print(line, file=sys.stderr)

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()


def convert_files(files: list[Job], options: dict[str, Any], jobs: int, progress: Progress) -> Iterator[str | None]:
    if len(files) <= 1 or jobs <= 1:
        for job in files:
            yield run_job(job, options)
        return
    workers = min(jobs, len(files))
    # Largest files first: a big picture started last would keep one worker
    # busy long after the others ran out of work.
    files = sorted(files, key=lambda job: job.source.stat().st_size if job.source and job.source.is_file() else 0,
                   reverse=True)
    pool = WorkerPool(workers, options, threads=max(1, available_cores() // workers))
    stopping = True
    try:
        yield from pool.run(files, progress.tick)
        stopping = False
    finally:
        # A second Ctrl-C must not cut the cleaning up short.
        with signals_held():
            pool.close(stopping)


def main(argv: list[str] | None = None) -> int:
    parser = argument_parser()
    arguments = parser.parse_intermixed_args(argv)
    options = conversion_options(arguments)
    previous_handler = signal.signal(signal.SIGTERM, raise_terminated)
    try:
        return run(arguments, parser, options)
    except KeyboardInterrupt:
        return INTERRUPTED
    except Terminated:
        return TERMINATED
    finally:
        signal.signal(signal.SIGTERM, previous_handler)


def run(arguments: argparse.Namespace, parser: argparse.ArgumentParser, options: dict[str, Any]) -> int:
    jobs, failures = collect_jobs(arguments, parser)
    for line in failures:
        print(line, file=sys.stderr)

    # Standard input and output belong to this process.
    here = [job for job in jobs if job.source is None or job.target is None]
    files = [job for job in jobs if job.source is not None and job.target is not None]
    for job in here:
        data = sys.stdin.buffer.read() if job.source is None else None
        if (failure := run_job(job, options, data)) is not None:
            failures.append(failure)
            print(failure, file=sys.stderr)

    progress = Progress(len(files))
    try:
        for failure in convert_files(files, options, arguments.jobs, progress):
            progress.advance()
            if failure is not None:
                failures.append(failure)
                progress.report(failure)
    finally:
        progress.close()
    return 1 if failures else 0

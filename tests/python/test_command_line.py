"""The pixmorf command, run as a user runs it: in a subprocess."""

import fcntl
import io
import os
import pty
import signal
import stat
import struct
import subprocess
import sys
import termios
import time
import tomllib
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import pixmorf
from pixmorf import _cli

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


@pytest.fixture(params=["select", "threads"])
def worker_pool(request, monkeypatch):
    """Each way the worker pool runs: select() on the pipes with signals between
    processes (Linux, macOS), and reading threads with ended workers (Windows)."""
    if request.param == "threads":
        monkeypatch.setenv("PIXMORF_TEST_PORTABLE_WORKERS", "1")
    else:
        monkeypatch.delenv("PIXMORF_TEST_PORTABLE_WORKERS", raising=False)
    return request.param


def test_folder_with_shared_names_and_a_failure(folder, tmp_path, worker_pool):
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
    result = run("-", "--algorithm", "fidelity", stdin=png)
    assert result.stdout.decode() == pixmorf.convert_array_to_svg(array, algorithm="fidelity")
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
        (["a.png", "-j", "0"], "must be an integer of at least 1, not 0"),
        (["a.png", "--color-precision", "9"], "must be an integer from 1 to 8, not 9"),
        (["a.png", "--color-precision", "0"], "must be an integer from 1 to 8, not 0"),
        (["a.png", "--length-threshold", "nan"], "must be a finite number above 0"),
        (["a.png", "--format", "bogus"], "invalid choice: 'bogus'"),
        (["a.png", "--path-precision", "70000"], "must be None or an integer from 0 to 65535"),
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
    assert result.stderr.decode() == "pixmorf: missing.png: No such file or directory\n"
    assert (tmp_path / "good.svg").exists()


def test_workers_convert_in_a_python_without_ctypes(tmp_path):
    """A Python built without ctypes (no libffi) still converts several files:
    the workers only go without asking to end with their parent."""
    blocker = tmp_path / "blocker"
    blocker.mkdir()
    (blocker / "ctypes.py").write_text("raise ImportError('no ctypes in this Python')\n")
    for seed, name in enumerate(("first.png", "second.png")):
        (tmp_path / name).write_bytes(encoded(picture(seed), "PNG"))
    result = subprocess.run([sys.executable, "-m", "pixmorf", "first.png", "second.png"], capture_output=True,
                            cwd=tmp_path, timeout=300, env={**os.environ, "PYTHONPATH": str(blocker)})
    assert result.returncode == 0, result.stderr.decode()
    assert (tmp_path / "first.svg").exists() and (tmp_path / "second.svg").exists()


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


def test_special_outputs_are_written_through_not_replaced(tmp_path):
    """A device node keeps being a device, a FIFO's reader gets the whole
    document, and a symbolic link keeps pointing at its (replaced) target."""
    source = tmp_path / "a.png"
    source.write_bytes(encoded(picture(9, (40, 30)), "PNG"))
    expected = pixmorf.convert(source)

    fifo = tmp_path / "fifo.svg"
    os.mkfifo(fifo)
    reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE)
    assert run(source, "-o", fifo).returncode == 0
    assert reader.communicate(timeout=60)[0].decode() == expected and fifo.is_fifo()

    target = tmp_path / "target.svg"
    target.write_text("old")
    link = tmp_path / "link.svg"
    link.symlink_to(target.name)
    assert run(source, "-o", link).returncode == 0
    assert link.is_symlink() and os.readlink(link) == target.name and target.read_text() == expected

    if os.geteuid() != 0:
        pytest.skip("making a device node needs root")
    null = tmp_path / "null"
    os.mknod(null, 0o666 | stat.S_IFCHR, os.makedev(1, 3))  # a private /dev/null in the test's own folder
    assert run(source, "-o", null).returncode == 0
    assert stat.S_ISCHR(null.stat().st_mode) and null.stat().st_rdev == os.makedev(1, 3)


def test_special_inputs_fail_at_once(tmp_path):
    os.mkfifo(tmp_path / "fifo.png")
    (tmp_path / "zero.png").symlink_to("/dev/zero")
    result = run("fifo.png", "zero.png", cwd=tmp_path)
    assert result.returncode == 1
    assert sorted(result.stderr.decode().splitlines()) == [
        "pixmorf: fifo.png: not a regular file", "pixmorf: zero.png: not a regular file"]


def test_inputs_and_options_in_any_order_and_failures_name_their_file(tmp_path):
    for name in ["one.png", "two.png"]:
        (tmp_path / name).write_bytes(encoded(picture(10), "PNG"))
    (tmp_path / "empty").mkdir()
    (tmp_path / "blocked").write_text("a file where the output folder should be")
    result = run("one.png", "-d", "out", "--mode", "none", "two.png", cwd=tmp_path)
    assert (result.returncode, result.stderr) == (0, b"")
    assert sorted(path.name for path in (tmp_path / "out").iterdir()) == ["one.svg", "two.svg"]
    result = run("empty", cwd=tmp_path)
    assert result.returncode == 1
    assert result.stderr.decode().startswith("pixmorf: empty: no image files in this folder")
    result = run("one.png", "-d", "blocked/sub", cwd=tmp_path)
    assert result.returncode == 1
    assert result.stderr.decode() == "pixmorf: blocked/sub: Not a directory\n"


@pytest.fixture(scope="module")
def two_hundred_pictures(tmp_path_factory):
    """200 pictures that take a few seconds on two workers."""
    folder = tmp_path_factory.mktemp("many")
    data = encoded(picture(12, (600, 400)), "PNG")
    for index in range(200):
        (folder / f"picture{index:03}.png").write_bytes(data)
    return folder


def children_of(pid):
    try:
        return [int(child) for task in Path(f"/proc/{pid}/task").iterdir()
                for child in (task / "children").read_text().split()]
    except OSError:
        return []


def alive(pid):
    try:
        return Path(f"/proc/{pid}/stat").read_text().split(") ")[1][0] != "Z"
    except OSError:
        return False


# Process management, not native code: left out of the sanitizer runs.
@pytest.mark.slow
@pytest.mark.parametrize("signal_number, status", [(signal.SIGINT, 130), (signal.SIGTERM, 143)])
def test_a_signal_stops_a_folder_run_at_once(two_hundred_pictures, tmp_path, signal_number, status, worker_pool):
    out = tmp_path / "out"
    process = subprocess.Popen([sys.executable, "-m", "pixmorf", two_hundred_pictures, "-d", out, "-j", "2"],
                               stderr=subprocess.PIPE)
    time.sleep(1.0)
    deadline = time.monotonic() + 30
    while not (out.exists() and any(out.iterdir())) and time.monotonic() < deadline:
        time.sleep(0.05)  # the workers have started converting
    workers = children_of(process.pid)
    assert len(workers) == 2
    before = set(os.listdir(out))
    sent = time.monotonic()
    process.send_signal(signal_number)
    assert process.wait(timeout=30) == status
    assert time.monotonic() - sent < 1.0
    assert process.stderr.read() == b""
    time.sleep(0.5)
    assert not any(alive(worker) for worker in workers)
    after = set(os.listdir(out))
    # A worker may have been putting its file in place while the folder was
    # listed: at most one file per worker lands after the listing.
    assert len(after - before) <= len(workers) and len(after) < 200
    assert not [name for name in after if name.endswith(".tmp")]


@pytest.mark.slow
def test_workers_stop_converting_when_their_parent_is_killed(two_hundred_pictures, tmp_path, worker_pool):
    out = tmp_path / "out"
    process = subprocess.Popen([sys.executable, "-m", "pixmorf", two_hundred_pictures, "-d", out, "-j", "2"])
    deadline = time.monotonic() + 30
    while not (out.exists() and any(out.iterdir())) and time.monotonic() < deadline:
        time.sleep(0.05)  # the workers have started converting
    workers = children_of(process.pid)
    assert len(workers) == 2
    process.kill()
    process.wait()
    deadline = time.monotonic() + 2.0
    while any(alive(worker) for worker in workers) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not any(alive(worker) for worker in workers)
    assert len(os.listdir(out)) < 200
    assert not [name for name in os.listdir(out) if name.endswith(".tmp")]


@pytest.mark.slow
def test_each_worker_gets_its_share_of_the_cores(tmp_path):
    for index in range(6):
        (tmp_path / f"p{index}.png").write_bytes(encoded(picture(index, (300, 200)), "PNG"))
    process = subprocess.Popen([sys.executable, "-m", "pixmorf", tmp_path, "-d", tmp_path / "out", "-j", "2"])
    settings = set()
    while process.poll() is None and len(settings) < 2:
        for worker in children_of(process.pid):
            try:
                environment = Path(f"/proc/{worker}/environ").read_bytes().split(b"\0")
            except OSError:
                continue
            settings |= {item for item in environment if item.startswith(b"PIXMORF_NUM_THREADS=")}
    process.wait(timeout=120)
    cores = len(os.sched_getaffinity(0))
    assert settings == {f"PIXMORF_NUM_THREADS={max(1, cores // 2)}".encode()}


def cpu_ticks(pid):
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().split(") ")[1].split()
    except OSError:
        return 0
    return int(fields[11]) + int(fields[12])  # utime + stime


@pytest.mark.slow
def test_a_worker_killed_while_idle_leaves_the_run_to_the_others(tmp_path, worker_pool):
    pictures = tmp_path / "pictures"
    pictures.mkdir()
    large = picture(14, (3000, 2000))
    (pictures / "large.png").write_bytes(encoded(large, "PNG"))
    (pictures / "small.png").write_bytes(encoded(picture(15), "PNG"))
    out = tmp_path / "out"
    process = subprocess.Popen([sys.executable, "-m", "pixmorf", pictures, "-d", out, "-j", "2"],
                               stderr=subprocess.PIPE)
    deadline = time.monotonic() + 60
    while not (out / "small.svg").exists():
        assert time.monotonic() < deadline
        time.sleep(0.02)
    # The worker that converted the small picture waits for work that never
    # comes: it uses no processor time meanwhile.
    workers = children_of(process.pid)
    before = {worker: cpu_ticks(worker) for worker in workers}
    time.sleep(0.3)
    idle = [worker for worker in workers if cpu_ticks(worker) == before[worker]]
    assert len(workers) == 2 and len(idle) == 1 and process.poll() is None
    os.kill(idle[0], signal.SIGKILL)
    _, errors = process.communicate(timeout=300)
    assert (process.returncode, errors) == (0, b"")
    assert (out / "large.svg").read_text() == pixmorf.convert_raw_image_to_svg(encoded(large, "PNG"))


def test_a_job_given_to_a_worker_that_has_just_ended_is_reported(tmp_path, worker_pool):
    source = tmp_path / "one.png"
    source.write_bytes(encoded(picture(10), "PNG"))
    pool = _cli.WorkerPool(1, {}, threads=1)
    try:
        worker = pool.workers[0]
        worker.process.kill()
        worker.process.wait()
        failures = list(pool.run([_cli.Job(source, tmp_path / "one.svg", None)], lambda: None))
    finally:
        pool.close(stopping=False)
    assert failures == [f"pixmorf: {source}: the worker process converting it ended by signal 9"]
    assert not (tmp_path / "one.svg").exists()


@pytest.mark.slow
def test_a_killed_worker_is_reported_and_its_leftovers_removed(tmp_path, worker_pool):
    pictures = tmp_path / "pictures"
    pictures.mkdir()
    data = encoded(picture(13, (600, 400)), "PNG")
    for index in range(12):
        (pictures / f"picture{index:02}.png").write_bytes(data)
    out = tmp_path / "out"
    out.mkdir()
    process = subprocess.Popen([sys.executable, "-m", "pixmorf", pictures, "-d", out, "-j", "2"],
                               stderr=subprocess.PIPE)
    deadline = time.monotonic() + 60
    while len(children_of(process.pid)) < 2 or not any(out.iterdir()):
        assert time.monotonic() < deadline
        time.sleep(0.05)
    victim = children_of(process.pid)[0]
    # What a worker killed between naming its new file and renaming it leaves.
    leftover = out / f".pixmorf-{victim}-0123abcd.tmp"
    leftover.write_text("partial")
    os.kill(victim, signal.SIGKILL)
    _, errors = process.communicate(timeout=300)
    assert process.returncode == 1
    lines = errors.decode().splitlines()
    assert len(lines) == 1 and lines[0].endswith("the worker process converting it ended by signal 9")
    assert not leftover.exists()
    # The killed worker's file is missing, unless it was killed after its rename.
    assert len(list(out.iterdir())) in (11, 12)

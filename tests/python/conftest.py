"""Makes the test tools (small executables that decode and convert without
Python, built with -DPIXMORF_BUILD_TESTS=ON) available to every test module.

PIXMORF_TEST_TOOLS names the folder that holds them. Without it, the tools
are built in build/tests of this repository (a no-op when up to date) and the
variable is set for the tests. A run without the tools stops before any test:
half the decoder tests need them.
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
TOOLS = ("decode_dump", "decode_prefixes", "binary_convert", "color_timing")


def _missing(folder: Path) -> list[str]:
    # Windows' executables end in .exe, which starting them by the bare name finds.
    return [tool for tool in TOOLS if not ((folder / tool).is_file() or (folder / f"{tool}.exe").is_file())]


def _find_program(name: str) -> str | None:
    # The virtual environment's cmake and ninja first: the ones the build scripts use.
    beside = Path(sys.executable).parent / name
    return str(beside) if beside.is_file() else shutil.which(name)


def _build_tools(folder: Path, terminal) -> None:
    cmake = _find_program("cmake")
    if cmake is None:
        raise pytest.UsageError("the test tools are not built and cmake is not installed: run scripts/test.sh, "
                                "or set PIXMORF_TEST_TOOLS to a folder that holds " + ", ".join(TOOLS))
    configure = [cmake, "-S", str(ROOT), "-B", str(folder), "-DCMAKE_BUILD_TYPE=Release",
                 "-DPIXMORF_BUILD_TESTS=ON", "-DPIXMORF_BUILD_MODULE=OFF"]
    ninja = _find_program("ninja")
    if ninja:
        configure += ["-G", "Ninja", f"-DCMAKE_MAKE_PROGRAM={ninja}"]
    commands = [[cmake, "--build", str(folder), "--parallel", "2"]]
    if not (folder / "CMakeCache.txt").exists():
        commands.insert(0, configure)
        if terminal:
            terminal.write_line(f"conftest: building the test tools in {folder}")
    for command in commands:
        run = subprocess.run(command, capture_output=True, text=True)
        if run.returncode != 0:
            raise pytest.UsageError(
                f"building the test tools failed ({' '.join(command)}):\n{run.stdout[-3000:]}{run.stderr[-3000:]}\n"
                "install the development packages (scripts/setup.sh test), "
                "or set PIXMORF_TEST_TOOLS to a folder that holds " + ", ".join(TOOLS))


def pytest_configure(config: pytest.Config) -> None:
    given = os.environ.get("PIXMORF_TEST_TOOLS")
    terminal = config.pluginmanager.get_plugin("terminalreporter")
    if given:
        folder = Path(given)
    else:
        folder = ROOT / "build" / "tests"
        _build_tools(folder, terminal)
    missing = _missing(folder)
    if missing:
        raise pytest.UsageError(f"PIXMORF_TEST_TOOLS={folder} lacks {', '.join(missing)}")
    # The test modules read the variable when they are imported, after this hook.
    os.environ["PIXMORF_TEST_TOOLS"] = str(folder)

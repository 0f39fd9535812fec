"""A build from source that lacks codec development files stops with the
packages to install, for each common system, rather than CMake's bare
'could not find'."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]

# Every codec missing: what each system's line must name.
EXPECTED = {
    "sudo apt install": {"libspng-dev", "libjpeg-dev", "libgif-dev", "libwebp-dev", "libtiff-dev", "libzstd-dev"},
    "sudo dnf install": {"libspng-devel", "libjpeg-turbo-devel", "giflib-devel", "libwebp-devel", "libtiff-devel",
                         "libzstd-devel"},
    "brew install": {"libspng", "jpeg-turbo", "giflib", "webp", "libtiff", "zstd"},
}


def test_missing_codecs_name_the_packages_per_system(tmp_path: Path) -> None:
    beside = Path(sys.executable).parent / "cmake"
    cmake = str(beside) if beside.is_file() else shutil.which("cmake")
    if cmake is None or not (ROOT / "CMakeLists.txt").is_file():
        pytest.skip("needs cmake and the source tree")
    # Neither pkg-config nor CMake's own searches may see the installed codecs.
    hidden = "/usr;/usr/local;/"
    # The compilers CMake tries must not inherit a sanitizer runtime preloaded
    # into the tests: its leak report at their exit fails the try.
    inherited = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
    environment = {**inherited, "PKG_CONFIG_LIBDIR": str(tmp_path / "no-pkgconfig"), "PKG_CONFIG_PATH": "",
                   "CMAKE_PREFIX_PATH": ""}
    run = subprocess.run([cmake, "-S", str(ROOT), "-B", str(tmp_path / "build"), "-DPIXMORF_BUILD_MODULE=OFF",
                          f"-DCMAKE_SYSTEM_IGNORE_PREFIX_PATH={hidden}", f"-DCMAKE_IGNORE_PREFIX_PATH={hidden}"],
                         capture_output=True, text=True, env=environment, timeout=300)
    assert run.returncode != 0
    for command, packages in EXPECTED.items():
        line = re.search(re.escape(command) + r"([^\n]*)", run.stderr)
        assert line, f"no '{command}' line in:\n{run.stderr}"
        assert set(line.group(1).split()) == packages

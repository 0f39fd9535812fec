#!/usr/bin/env bash
# Installs this machine's wheel from dist/ (see scripts/wheel.sh) into fresh virtual
# environments for CPython 3.12 and 3.13, checks that its native code needs
# nothing but glibc and that it carries every licence text, and runs
# tests/python against the installed wheel from outside the source tree. The
# decoder tests use the test tools that scripts/wheel.sh linked to the same
# codec builds as the wheel, and compare the wheel's own decoding with them.
# Finally the sdist is built and installed against the system's development
# packages, and must convert the sample picture as the wheel does.
#   scripts/wheel_test.sh [pytest arguments]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
wheels=("$ROOT"/dist/pixmorf-*-manylinux_2_28_x86_64.whl)
if ((${#wheels[@]} != 1)); then
    echo "wheel_test: expected one x86-64 glibc wheel in dist/, found ${#wheels[@]}; run scripts/wheel.sh" >&2
    exit 1
fi
WHEEL=${wheels[0]}

find_python() {  # find_python 3.13
    local candidate
    if command -v pyenv >/dev/null 2>&1; then
        for candidate in $(ls -d "$(pyenv root)"/versions/"$1"*/bin/python"$1" 2>/dev/null | sort -V -r); do
            [ -x "$candidate" ] && { echo "$candidate"; return; }
        done
    fi
    if command -v "python$1" >/dev/null 2>&1 && "python$1" -c 'import sys' >/dev/null 2>&1; then
        command -v "python$1"
        return
    fi
    echo "wheel_test: no python$1 found in pyenv or on PATH" >&2
    exit 1
}

# Every shared object of the installed distribution needs only glibc (the
# codecs and the C++ runtime are linked in), and every licence file the
# metadata names is installed. Found through the distribution's file list, so
# that it holds whatever the package's layout.
CHECK_INSTALLED='
import importlib.metadata, re, subprocess, sys
distribution = importlib.metadata.distribution("pixmorf")
files = [distribution.locate_file(f) for f in distribution.files]
objects = [f for f in files if f.name.endswith(".so")]
assert objects, "no extension module installed"
glibc = re.compile(r"(libc|libm|libpthread|libdl|librt|ld-linux-x86-64)\.so\.[0-9]+")
for path in objects:
    dynamic = subprocess.run(["readelf", "--dynamic", str(path)], capture_output=True, text=True, check=True).stdout
    for needed in re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic):
        assert glibc.fullmatch(needed), f"{path} needs {needed}, which is not part of glibc"
licences = distribution.metadata.get_all("License-File") or []
installed = {f.as_posix() for f in distribution.files}
missing = [name for name in licences if not any(p.endswith("licenses/" + name) for p in installed)]
assert "LICENSE" in licences and not missing, f"licence files named but not installed: {missing}"
print(f"wheel_test: {len(objects)} extension module(s) need only glibc; {len(licences)} licence files installed")
'

TOOLS="$ROOT/build/wheel/tools"
[ -x "$TOOLS/decode_dump" ] || { echo "wheel_test: no test tools in $TOOLS; run scripts/wheel.sh" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
unset PYTHONPATH
export PIXMORF_TEST_TOOLS="$TOOLS"
for version in 3.12 3.13; do
    venv="$ROOT/build/wheel-test/python$version"
    rm -rf "$venv"
    "$(find_python "$version")" -m venv "$venv"
    "$venv/bin/python" -m pip install -q "$WHEEL" pytest pillow numpy
    # -P keeps the working directory off sys.path.
    module=$("$venv/bin/python" -P -c 'import pixmorf; print(pixmorf.__file__)')
    if [[ "$module" != "$venv"/* ]]; then
        echo "wheel_test: pixmorf was imported from $module, not from $venv" >&2
        exit 1
    fi
    echo "wheel_test: Python $version uses $module"
    "$venv/bin/python" -P -c "$CHECK_INSTALLED"
    "$venv/bin/python" -P -m pytest -q -p no:cacheprovider "$ROOT/tests/python" "$@"
done

shopt -s nullglob
sdists=("$ROOT"/dist/pixmorf-*.tar.gz)
if ((${#sdists[@]} != 1)); then
    echo "wheel_test: expected one sdist in dist/, found ${#sdists[@]}; run scripts/wheel.sh" >&2
    exit 1
fi
venv="$ROOT/build/wheel-test/sdist"
rm -rf "$venv"
"$(find_python 3.12)" -m venv "$venv"
"$venv/bin/python" -m pip install -q "${sdists[0]}"
CONVERT_SAMPLE='import sys, pixmorf; print(pixmorf.convert_raw_image_to_svg(open(sys.argv[1], "rb").read()), end="")'
sample="$ROOT/examples/pictures/sample.png"
"$venv/bin/python" -P -c "$CONVERT_SAMPLE" "$sample" >"$WORK/from-sdist.svg"
"$ROOT/build/wheel-test/python3.12/bin/python" -P -c "$CONVERT_SAMPLE" "$sample" >"$WORK/from-wheel.svg"
cmp "$WORK/from-sdist.svg" "$WORK/from-wheel.svg"
echo "wheel_test: the sdist builds, installs and converts the sample as the wheel does"

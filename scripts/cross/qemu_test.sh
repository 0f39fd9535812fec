#!/usr/bin/env bash
# Runs the Python tests against a cross-built Linux wheel: a CPython 3.13 of
# the wheel's platform, the wheel, pytest, Pillow and NumPy installed for that
# platform, and the test tools of the same build (build/wheel-TAG/tools).
#   manylinux aarch64: Debian's CPython for arm64 in a root file system of its
#     own (scripts/cross/python_sysroot.sh), under qemu-user;
#   musllinux: a CPython built for musl here (scripts/cross/musl_python.sh),
#     natively on x86-64, under qemu-user on aarch64.
# No binfmt registration is needed: the virtual environment's python and the
# tools are small scripts that start qemu, or musl's dynamic loader.
#   scripts/cross/qemu_test.sh PLATFORM_TAG [pytest arguments]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
PLATFORM=$1
shift
QEMU=""
case $PLATFORM in
    manylinux_2_28_aarch64) QEMU=qemu-aarch64-static
        PLATFORMS=(manylinux_2_28_aarch64 manylinux_2_17_aarch64 manylinux2014_aarch64) ;;
    musllinux_1_2_x86_64) PLATFORMS=(musllinux_1_2_x86_64 musllinux_1_1_x86_64) ;;
    musllinux_1_2_aarch64) QEMU=qemu-aarch64-static PLATFORMS=(musllinux_1_2_aarch64 musllinux_1_1_aarch64) ;;
    *) echo "qemu_test: no CPython for $PLATFORM here (see README: Platforms)" >&2; exit 2 ;;
esac
[ -z "$QEMU" ] || command -v "$QEMU" >/dev/null ||
    { echo "qemu_test: $QEMU missing (Debian's qemu-user-static)" >&2; exit 1; }
wheel=$(ls "$ROOT"/dist/pixmorf-*-"$PLATFORM".whl)
TOOLS="$ROOT/build/wheel-$PLATFORM/tools"
[ -x "$TOOLS/decode_dump" ] || { echo "qemu_test: no test tools in $TOOLS; run scripts/wheel.sh $PLATFORM" >&2; exit 1; }

# A virtual environment by hand: pyvenv.cfg points at the interpreter's folder.
VENV="$ROOT/build/cross/venv-$PLATFORM"
rm -rf "$VENV"
SITE="$VENV/lib/python3.13/site-packages"
mkdir -p "$VENV/bin" "$SITE" "$VENV/tools"
case $PLATFORM in
    manylinux_*)
        SYSROOT="$ROOT/build/cross/sysroot-arm64"
        "$ROOT/scripts/cross/python_sysroot.sh" arm64 "$SYSROOT"
        # The interpreter's folder as the guest sees it (qemu finds /usr/...
        # inside the sysroot first).
        home=/usr/bin python="$SYSROOT/usr/bin/python3.13" run_tool=("$QEMU" -L "$SYSROOT")
        ;;
    musllinux_*)
        MUSL_PYTHON="$ROOT/build/cross/python-$PLATFORM"
        "$ROOT/scripts/cross/musl_python.sh" "$PLATFORM" "$MUSL_PYTHON"
        # The interpreter names its loader by full path (musl_python.sh); the
        # tools are linked statically, as Zig links programs for musl.
        home="$MUSL_PYTHON/bin" python="$MUSL_PYTHON/bin/python3.13" run_tool=(${QEMU:+"$QEMU"})
        ;;
esac
printf 'home = %s\ninclude-system-site-packages = false\nversion = 3.13\n' "$home" >"$VENV/pyvenv.cfg"
for name in python python3 python3.13; do
    if [ -z "$QEMU" ]; then
        ln -s "$python" "$VENV/bin/$name"
    else
        # -0 gives Python its own path as argv[0], so that sys.executable is
        # this script, and a test's child interpreter starts under qemu too.
        printf '#!/bin/sh\nexec %s -0 "$0" "%s" "$@"\n' "$QEMU${SYSROOT:+ -L \"$SYSROOT\"}" "$python" >"$VENV/bin/$name"
        chmod +x "$VENV/bin/$name"
    fi
done
printf '#!/bin/sh\nexec "$(dirname "$0")/python" -c "import sys; from pixmorf._cli import main; sys.exit(main())" "$@"\n' \
    >"$VENV/bin/pixmorf"
chmod +x "$VENV/bin/pixmorf"
for tool in "$TOOLS"/*; do
    [ -f "$tool" ] && [ -x "$tool" ] || continue
    printf '#!/bin/sh\nexec %s "%s" "$@"\n' "${run_tool[*]}" "$tool" >"$VENV/tools/$(basename "$tool")"
    chmod +x "$VENV/tools/$(basename "$tool")"
done
# The packages for the guest's processor and Python, installed by this
# machine's pip without running the guest.
platform_options=()
for tag in "${PLATFORMS[@]}"; do platform_options+=(--platform "$tag"); done
"$ROOT/.venv/bin/python" -m pip install -q --target "$SITE" --only-binary=:all: --python-version 3.13 \
    --implementation cp --abi cp313 --abi abi3 --abi none "${platform_options[@]}" "$wheel" pytest pillow numpy

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
unset PYTHONPATH
export PIXMORF_TEST_TOOLS="$VENV/tools"
"$VENV/bin/python" -P -c 'import platform, sys, pixmorf; print(f"qemu_test: {platform.machine()} {platform.libc_ver()[0] or sys.platform} Python {platform.python_version()} uses {pixmorf.__file__}")'
"$VENV/bin/python" -P -m pytest -q -p no:cacheprovider "$ROOT/tests/python" "$@"

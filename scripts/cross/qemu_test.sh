#!/usr/bin/env bash
# Runs the Python tests against a cross-built Linux wheel under qemu-user:
# Debian's CPython 3.13 for the wheel's processor in a root file system of
# its own (scripts/cross/python_sysroot.sh), the wheel, pytest, Pillow and
# NumPy installed for that processor, and the test tools of the same build
# (build/wheel-TAG/tools). No binfmt registration is needed: the virtual
# environment's python and the tools are small scripts that start qemu.
#   scripts/cross/qemu_test.sh PLATFORM_TAG [pytest arguments]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
PLATFORM=$1
shift
case $PLATFORM in
    manylinux_2_28_aarch64) ARCH=arm64 QEMU=qemu-aarch64-static
        PLATFORMS=(manylinux_2_28_aarch64 manylinux_2_17_aarch64 manylinux2014_aarch64) ;;
    *) echo "qemu_test: no CPython for $PLATFORM here (see README: Platforms)" >&2; exit 2 ;;
esac
command -v "$QEMU" >/dev/null || { echo "qemu_test: $QEMU missing (Debian's qemu-user-static)" >&2; exit 1; }
wheel=$(ls "$ROOT"/dist/pixmorf-*-"$PLATFORM".whl)
TOOLS="$ROOT/build/wheel-$PLATFORM/tools"
[ -x "$TOOLS/decode_dump" ] || { echo "qemu_test: no test tools in $TOOLS; run scripts/wheel.sh $PLATFORM" >&2; exit 1; }
SYSROOT="$ROOT/build/cross/sysroot-$ARCH"
"$ROOT/scripts/cross/python_sysroot.sh" "$ARCH" "$SYSROOT"

# A virtual environment by hand: pyvenv.cfg points at the interpreter's
# folder as the guest sees it (qemu finds /usr/... inside the sysroot first).
VENV="$ROOT/build/cross/venv-$PLATFORM"
rm -rf "$VENV"
SITE="$VENV/lib/python3.13/site-packages"
mkdir -p "$VENV/bin" "$SITE" "$VENV/tools"
printf 'home = /usr/bin\ninclude-system-site-packages = false\nversion = 3.13\n' >"$VENV/pyvenv.cfg"
# -0 gives Python its own path as argv[0], so that sys.executable is this
# script, and a test's child interpreter starts under qemu too.
for name in python python3 python3.13; do
    printf '#!/bin/sh\nexec %s -L "%s" -0 "$0" "%s/usr/bin/python3.13" "$@"\n' "$QEMU" "$SYSROOT" "$SYSROOT" \
        >"$VENV/bin/$name"
    chmod +x "$VENV/bin/$name"
done
printf '#!/bin/sh\nexec "$(dirname "$0")/python" -c "import sys; from pixmorf._cli import main; sys.exit(main())" "$@"\n' \
    >"$VENV/bin/pixmorf"
chmod +x "$VENV/bin/pixmorf"
for tool in "$TOOLS"/*; do
    [ -f "$tool" ] && [ -x "$tool" ] || continue
    printf '#!/bin/sh\nexec %s -L "%s" "%s" "$@"\n' "$QEMU" "$SYSROOT" "$tool" >"$VENV/tools/$(basename "$tool")"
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
"$VENV/bin/python" -P -c 'import platform, sys, pixmorf; print(f"qemu_test: {platform.machine()} Python {platform.python_version()} uses {pixmorf.__file__}")'
"$VENV/bin/python" -P -m pytest -q -p no:cacheprovider "$ROOT/tests/python" "$@"

#!/usr/bin/env bash
# The musllinux wheels (Alpine and other musl-based systems) built and tested:
# each against a CPython built for musl here (scripts/cross/musl_python.sh),
# the x86-64 one natively with the whole Python suite, the aarch64 one under
# qemu-user with the tests of what differs by platform (as
# scripts/cross/aarch64_check.sh). Their documents must be the glibc x86-64
# ones byte for byte. Everything is kept under build/: a second run rebuilds
# nothing that has not changed.
#   scripts/cross/musl_check.sh [PICTURES]    (default: the pictures of PIXMORF_IMAGES)
#   MUSL_ARCHES="x86_64" scripts/cross/musl_check.sh    (one processor only; default: x86_64 aarch64)
set -euo pipefail
cd "$(dirname "$0")/../.."
PIXMORF_IMAGES=${1:-${PIXMORF_IMAGES:-}}
export PIXMORF_IMAGES   # the tests that use the pictures run too
for arch in ${MUSL_ARCHES:-x86_64 aarch64}; do
    platform=musllinux_1_2_$arch
    scripts/wheel.sh "$platform"
    if [ "$arch" = x86_64 ]; then
        scripts/cross/qemu_test.sh "$platform"
    else
        scripts/cross/qemu_test.sh "$platform" -m "not slow" \
            -k "test_decode_library_formats or test_convert_file or test_output_files or test_module"
    fi
    if [ -n "$PIXMORF_IMAGES" ]; then
        "build/cross/venv-$platform/bin/python" -P scripts/cross/same_svg.py --images "$PIXMORF_IMAGES"
    fi
done

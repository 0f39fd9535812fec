#!/usr/bin/env bash
# One cross-built wheel beside this machine's: aarch64 Linux. Under qemu the
# whole suite takes too long, so the tests of what differs by platform run
# there: the codecs' decoding, the file writing, the module's loading. Its
# documents must be the x86-64 ones byte for byte.
#   scripts/cross/aarch64_check.sh [PICTURES]   (default: the pictures of PIXMORF_IMAGES)
set -euo pipefail
cd "$(dirname "$0")/../.."
PIXMORF_IMAGES=${1:-${PIXMORF_IMAGES:-}}
scripts/wheel.sh manylinux_2_28_aarch64
scripts/cross/qemu_test.sh manylinux_2_28_aarch64 -m "not slow" \
    -k "test_decode_library_formats or test_convert_file or test_output_files or test_module"
if [ -n "${PIXMORF_IMAGES:-}" ]; then
    build/cross/venv-manylinux_2_28_aarch64/bin/python -P scripts/cross/same_svg.py --images "$PIXMORF_IMAGES"
fi

#!/usr/bin/env bash
# cibuildwheel's first step on a platform's own runner (pyproject.toml): the
# Zig toolchain and the codecs for this platform's wheel tag into
# build/native (scripts/toolchain.sh), and the test tools linked to them into
# build/native/tools, which the tests of the installed wheel use.
#   scripts/ci_native_prepare.sh      (the python on PATH gets ziglang, CMake and Ninja)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
machine=$(uname -m)
case $(uname -s) in
    Linux)
        if ls /lib/ld-musl-* >/dev/null 2>&1; then tag=musllinux_1_2_$machine; else tag=manylinux_2_28_$machine; fi ;;
    Darwin)
        if [ "$machine" = arm64 ]; then tag=macosx_11_0_arm64; else tag=macosx_10_13_x86_64; fi ;;
    MINGW* | MSYS* | CYGWIN*) tag=win_amd64 ;;
    *) echo "ci_native_prepare: no wheel for $(uname -s)" >&2; exit 1 ;;
esac
python -m pip install -q ziglang==0.17.1 cmake ninja
scripts/toolchain.sh "$tag" build/native native
export PKG_CONFIG_LIBDIR="$ROOT/build/native/prefix/lib/pkgconfig" PKG_CONFIG_PATH=""
cmake -S . -B build/native/tools -G Ninja -C build/native/wheel.cmake -DCMAKE_BUILD_TYPE=Release \
      -DPIXMORF_BUILD_TESTS=ON -DPIXMORF_TEST_TOOLS_ONLY=ON -DPIXMORF_BUILD_MODULE=OFF
cmake --build build/native/tools --target decode_dump decode_prefixes binary_convert color_timing
echo "ci_native_prepare: $tag ready in build/native"

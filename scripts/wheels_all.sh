#!/usr/bin/env bash
# Builds the wheel of every platform tag into dist/, one after another (each
# runs its compiles on both cores), with the sdist. See scripts/wheel.sh.
#   scripts/wheels_all.sh
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
for platform in manylinux_2_28_x86_64 manylinux_2_28_aarch64 musllinux_1_2_x86_64 musllinux_1_2_aarch64 \
                macosx_11_0_arm64 macosx_10_13_x86_64 win_amd64; do
    echo "wheels_all: $platform" >&2
    "$ROOT/scripts/wheel.sh" "$platform"
done
ls -l "$ROOT"/dist/pixmorf-*

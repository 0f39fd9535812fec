#!/usr/bin/env bash
# The stable ABI of CPython, from CPython's own sources (Debian's copy of the
# release): its export list (PC/python3dll.c, the functions and data of
# python3.dll), and what a Windows extension module is compiled and linked
# against: the headers with Windows' pyconfig.h and an import library for
# python3.dll generated from that list.
#   scripts/cross/stable_abi.sh OUT
# Results: OUT/include, OUT/libs/python3.def (the export list),
# OUT/libs/python3.lib. The download is kept in
# build/cross/downloads; a second run with the same release does nothing.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
OUT=$(realpath -m "$1")
URL=http://deb.debian.org/debian/pool/main/p/python3.13/python3.13_3.13.5.orig.tar.xz
SHA256=93e583f243454e6e9e4588ca2c2662206ad961659863277afcdb96801647d640
stamp="$OUT/.built-from"
recipe=$(cat "$0" | sha256sum)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
    exit 0
fi
DOWNLOADS="$ROOT/build/cross/downloads"
archive="$DOWNLOADS/$(basename "$URL")"
mkdir -p "$DOWNLOADS"
if ! echo "$SHA256  $archive" | sha256sum --check --status 2>/dev/null; then
    curl --fail --silent --show-error --location --retry 3 --output "$archive.part" "$URL"
    echo "$SHA256  $archive.part" | sha256sum --check --status ||
        { echo "stable_abi: $URL does not have the expected SHA-256" >&2; exit 1; }
    mv "$archive.part" "$archive"
fi
rm -rf "$OUT"
mkdir -p "$OUT/source" "$OUT/libs"
tar -xf "$archive" -C "$OUT/source" --strip-components=1 --wildcards '*/Include/*' '*/PC/pyconfig.h.in' \
    '*/PC/python3dll.c' '*/LICENSE'
mv "$OUT/source/Include" "$OUT/include"
cp "$OUT/source/PC/pyconfig.h.in" "$OUT/include/pyconfig.h"
# EXPORT_FUNC(name) and EXPORT_DATA(name): the functions and data of python3.dll.
{
    echo "LIBRARY python3.dll"
    echo "EXPORTS"
    sed -n -e 's/^EXPORT_FUNC(\([A-Za-z0-9_]*\))$/    \1/p' -e 's/^EXPORT_DATA(\([A-Za-z0-9_]*\))$/    \1 DATA/p' \
        "$OUT/source/PC/python3dll.c"
} >"$OUT/libs/python3.def"
count=$(grep -c '^    ' "$OUT/libs/python3.def")
if ((count < 500)); then
    echo "stable_abi: only $count exports read from PC/python3dll.c" >&2
    exit 1
fi
zig=$("$ROOT/.venv/bin/python" -c 'import os, ziglang; print(os.path.join(os.path.dirname(ziglang.__file__), "zig"))')
"$zig" dlltool -m i386:x86-64 -d "$OUT/libs/python3.def" -l "$OUT/libs/python3.lib"
echo "$recipe" >"$stamp"

#!/usr/bin/env bash
# Builds CPython 3.13 against musl, for testing the musllinux x86-64 wheel on
# this machine: neither Debian nor PyPI has a CPython for musl, so it is
# compiled from Debian's copy of the release with Debian's musl-gcc (musl
# 1.2), with zlib, into PREFIX. Its programs run here directly: the musl
# loader comes with Debian's musl package.
#   scripts/cross/musl_python.sh PREFIX
# A second run with the same recipe does nothing.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
PREFIX=$(realpath -m "$1")
PYTHON_URL=http://deb.debian.org/debian/pool/main/p/python3.13/python3.13_3.13.5.orig.tar.xz
PYTHON_SHA256=93e583f243454e6e9e4588ca2c2662206ad961659863277afcdb96801647d640
ZLIB_URL=http://deb.debian.org/debian/pool/main/z/zlib/zlib_1.3.dfsg+really1.3.1.orig.tar.gz
ZLIB_SHA256=60dd315c07f616887caa029408308a018ace66e3d142726a97db164b3b8f69fb
stamp="$PREFIX/.built-from"
recipe=$(sha256sum <"$0")
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
    exit 0
fi
if ! command -v musl-gcc >/dev/null; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq musl-tools >/dev/null
fi
DOWNLOADS="$ROOT/build/cross/downloads"
mkdir -p "$DOWNLOADS"
fetch() {  # fetch URL SHA256: the archive's path, downloaded once
    local archive="$DOWNLOADS/$(basename "$1")"
    if ! echo "$2  $archive" | sha256sum --check --status 2>/dev/null; then
        curl --fail --silent --show-error --location --retry 3 --output "$archive.part" "$1"
        echo "$2  $archive.part" | sha256sum --check --status || { echo "musl_python: bad SHA-256: $1" >&2; exit 1; }
        mv "$archive.part" "$archive"
    fi
    echo "$archive"
}
python_archive=$(fetch "$PYTHON_URL" "$PYTHON_SHA256")
zlib_archive=$(fetch "$ZLIB_URL" "$ZLIB_SHA256")
SOURCES="$PREFIX.src"
rm -rf "$PREFIX" "$SOURCES"
mkdir -p "$SOURCES/zlib" "$SOURCES/python" "$PREFIX"
tar -xf "$zlib_archive" -C "$SOURCES/zlib" --strip-components=1
(cd "$SOURCES/zlib" && CC=musl-gcc CFLAGS="-O2 -fPIC" ./configure --prefix="$PREFIX" --static >/dev/null &&
    make -j2 libz.a >/dev/null && make install >/dev/null)
tar -xf "$python_archive" -C "$SOURCES/python" --strip-components=1
cd "$SOURCES/python"
CC=musl-gcc CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib" \
    ./configure --prefix="$PREFIX" --without-ensurepip --disable-test-modules >"$SOURCES/configure.log" 2>&1 ||
    { tail -n 30 "$SOURCES/configure.log" >&2; exit 1; }
make -j2 >"$SOURCES/make.log" 2>&1 || { tail -n 30 "$SOURCES/make.log" >&2; exit 1; }
make install >"$SOURCES/install.log" 2>&1 || { tail -n 30 "$SOURCES/install.log" >&2; exit 1; }
rm -rf "$SOURCES"
"$PREFIX/bin/python3.13" -c 'import sys, zlib; print("musl_python:", sys.version)'
echo "$recipe" >"$stamp"

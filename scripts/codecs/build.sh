#!/usr/bin/env bash
# Builds the image codec libraries that the wheel carries, as static
# position-independent libraries, from the upstream releases listed in
# sources.tsv (checked against their SHA-256), with the security fixes in
# patches/. Only what the decoders read is compiled: libtiff has no JBIG
# (GPL), LZMA, ZSTD, WebP, LERC, PixarLog or 12-bit JPEG codecs.
#   scripts/codecs/build.sh BUILD_DIR
# BUILD_DIR/toolchain must hold the compiler wrappers cc and c++ (see
# scripts/wheel.sh); for another system or processor also ar, ranlib and
# toolchain.cmake, which tells CMake the target. Results: BUILD_DIR/prefix (headers, lib/*.a, pkg-config
# files). Downloads are kept in BUILD_DIR/downloads; a second run with the same
# sources.tsv and patches does nothing.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=$1
PREFIX="$BUILD/prefix"
DOWNLOADS="$BUILD/downloads"
SOURCES="$BUILD/sources"
STAMP="$PREFIX/.built-from"
export CC="$BUILD/toolchain/cc" CXX="$BUILD/toolchain/c++"
AR=ar
cross=()
if [ -f "$BUILD/toolchain/toolchain.cmake" ]; then
    AR="$BUILD/toolchain/ar"
    cross=(-DCMAKE_TOOLCHAIN_FILE="$BUILD/toolchain/toolchain.cmake")
fi

recipe=$(cat "$HERE/sources.tsv" "$HERE/build.sh" "$HERE"/patches/*/*.patch "$CC" "$CXX" \
             ${cross[@]+"$BUILD/toolchain/toolchain.cmake"} | sha256sum)
if [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$recipe" ]; then
    exit 0
fi
rm -rf "$PREFIX" "$SOURCES"
mkdir -p "$PREFIX" "$DOWNLOADS" "$SOURCES"

# fetch NAME: downloads (once) and unpacks the release into $SOURCES/NAME, patched.
fetch() {
    local name=$1 version licence sha256 url archive
    IFS=$'\t' read -r _ version licence sha256 url < <(grep -P "^$name\t" "$HERE/sources.tsv")
    archive="$DOWNLOADS/$(basename "$url")"
    if ! echo "$sha256  $archive" | sha256sum --check --status 2>/dev/null; then
        curl --fail --silent --show-error --location --retry 3 --output "$archive.part" "$url"
        if ! echo "$sha256  $archive.part" | sha256sum --check --status; then
            echo "codecs: $url does not have the SHA-256 in sources.tsv" >&2
            exit 1
        fi
        mv "$archive.part" "$archive"
    fi
    mkdir -p "$SOURCES/$name"
    tar -xf "$archive" -C "$SOURCES/$name" --strip-components=1
    local patch
    for patch in "$HERE/patches/$name"/*.patch; do
        [ -f "$patch" ] && patch --quiet --directory="$SOURCES/$name" -p1 <"$patch"
    done
    echo "codecs: $name $version" >&2
}

# cmake_build NAME [CMAKE OPTIONS...]: configures, builds and installs into $PREFIX.
cmake_build() {
    local name=$1
    shift
    cmake -S "$SOURCES/$name" -B "$SOURCES/$name/_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR="$PREFIX/lib" -DCMAKE_PREFIX_PATH="$PREFIX" \
          -DCMAKE_IGNORE_PREFIX_PATH="/usr;/usr/local" -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
          -DCMAKE_POLICY_VERSION_MINIMUM=3.5 -DBUILD_SHARED_LIBS=OFF ${cross[@]+"${cross[@]}"} "$@" >"$SOURCES/$name/_build.log" 2>&1 &&
        cmake --build "$SOURCES/$name/_build" --parallel 2 >>"$SOURCES/$name/_build.log" 2>&1 &&
        cmake --install "$SOURCES/$name/_build" >>"$SOURCES/$name/_build.log" 2>&1 ||
        { tail -n 40 "$SOURCES/$name/_build.log" >&2; echo "codecs: building $name failed" >&2; exit 1; }
}

# static_library NAME LIBRARY HEADERS SOURCES...: libraries without a build
# system worth driving for one archive.
static_library() {
    local name=$1 library=$2 headers=$3 source objects=()
    shift 3
    for source in "$@"; do
        "$CC" -O2 -fPIC -DNDEBUG -D_LARGEFILE64_SOURCE=1 -DHAVE_HIDDEN -I"$PREFIX/include" -c "$SOURCES/$name/$source" -o "$SOURCES/$name/${source//\//_}.o"
        objects+=("$SOURCES/$name/${source//\//_}.o")
    done
    mkdir -p "$PREFIX/lib" "$PREFIX/include"
    "$AR" rcs "$PREFIX/lib/$library" "${objects[@]}"
    for source in $headers; do cp "$SOURCES/$name/$source" "$PREFIX/include/"; done
}

fetch zlib
static_library zlib libz.a "zlib.h zconf.h" adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c \
               gzwrite.c inflate.c infback.c inftrees.c inffast.c trees.c uncompr.c zutil.c

fetch libspng
static_library libspng libspng.a spng/spng.h spng/spng.c
mkdir -p "$PREFIX/lib/pkgconfig"
cat >"$PREFIX/lib/pkgconfig/spng.pc" <<EOF
prefix=$PREFIX
Name: spng
Description: PNG decoding and encoding
Version: 0.7.4
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lspng -lz -lm
EOF

# Zstandard holds the path data waiting for the document; single-threaded,
# without the dictionary builder and the legacy formats.
fetch zstd
static_library zstd libzstd.a "lib/zstd.h lib/zstd_errors.h" \
               lib/common/debug.c lib/common/entropy_common.c lib/common/error_private.c \
               lib/common/fse_decompress.c lib/common/pool.c lib/common/threading.c lib/common/xxhash.c \
               lib/common/zstd_common.c lib/compress/fse_compress.c lib/compress/hist.c \
               lib/compress/huf_compress.c lib/compress/zstd_compress.c lib/compress/zstd_compress_literals.c \
               lib/compress/zstd_compress_sequences.c lib/compress/zstd_compress_superblock.c \
               lib/compress/zstd_double_fast.c lib/compress/zstd_fast.c lib/compress/zstd_lazy.c \
               lib/compress/zstd_ldm.c lib/compress/zstd_opt.c lib/compress/zstd_preSplit.c \
               lib/compress/zstdmt_compress.c lib/decompress/huf_decompress.c \
               lib/decompress/huf_decompress_amd64.S lib/decompress/zstd_ddict.c \
               lib/decompress/zstd_decompress.c lib/decompress/zstd_decompress_block.c
cat >"$PREFIX/lib/pkgconfig/libzstd.pc" <<EOF
prefix=$PREFIX
Name: zstd
Description: Zstandard compression
Version: 1.5.7
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lzstd
EOF

fetch libjpeg-turbo
cmake_build libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF \
            -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER="$(command -v nasm)"

fetch giflib
static_library giflib libgif.a gif_lib.h dgif_lib.c egif_lib.c gifalloc.c gif_err.c gif_font.c gif_hash.c \
               openbsd-reallocarray.c

fetch libwebp
cmake_build libwebp -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
            -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
            -DWEBP_BUILD_LIBWEBPMUX=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF

fetch libtiff
cmake_build libtiff -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
            -Dzlib=ON -Djpeg=ON -Dold-jpeg=ON -Djpeg12=OFF -Djbig=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF \
            -Dlerc=OFF -Dlibdeflate=OFF -Dpixarlog=OFF -Dsphinx=OFF \
            -DCMAKE_DISABLE_FIND_PACKAGE_JBIG=ON -DCMAKE_DISABLE_FIND_PACKAGE_LibLZMA=ON \
            -DCMAKE_DISABLE_FIND_PACKAGE_ZSTD=ON -DCMAKE_DISABLE_FIND_PACKAGE_WebP=ON \
            -DCMAKE_DISABLE_FIND_PACKAGE_LERC=ON -DCMAKE_DISABLE_FIND_PACKAGE_Deflate=ON

# Found by header and library search instead: the exported CMake package
# names a ZLIB::ZLIB target that the consumer would have to define first.
rm -rf "$PREFIX/lib/cmake/tiff"

# The licence texts shipped in the wheel are committed under LICENSES/; they
# must be the ones of the releases built here.
while read -r committed shipped; do
    if ! cmp -s "$ROOT/LICENSES/$committed" "$SOURCES/$shipped"; then
        echo "codecs: LICENSES/$committed differs from $shipped of the release built; update it" >&2
        exit 1
    fi
done <<'EOF'
zlib.txt zlib/LICENSE
libspng.txt libspng/LICENSE
libjpeg-turbo.md libjpeg-turbo/LICENSE.md
libjpeg-turbo-README.ijg libjpeg-turbo/README.ijg
giflib.txt giflib/COPYING
libwebp.txt libwebp/COPYING
libwebp-PATENTS.txt libwebp/PATENTS
libtiff.md libtiff/LICENSE.md
zstd.txt zstd/LICENSE
EOF
echo "$recipe" >"$STAMP"

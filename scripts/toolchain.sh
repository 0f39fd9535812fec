#!/usr/bin/env bash
# Prepares the Zig toolchain and the codec libraries for one wheel's platform:
# compiler wrappers in BUILD/toolchain (with a CMake toolchain file when the
# platform is not the one this runs on), the codecs built from source into
# BUILD/prefix (scripts/codecs/build.sh), and BUILD/wheel.cmake, the CMake
# settings that link the module against them. scripts/wheel.sh uses it here
# for every platform; cibuildwheel uses it on each platform's own runner.
#   scripts/toolchain.sh PLATFORM_TAG BUILD [native]
# The python on PATH must have the ziglang package, CMake and Ninja.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PLATFORM=$1
BUILD=$(mkdir -p "$2" && cd "$2" && pwd)
NATIVE=${3:-}
# Zig's target and CMake's system and processor names.
case $PLATFORM in
    manylinux_2_28_x86_64) TARGET=x86_64-linux-gnu.2.28 SYSTEM=Linux PROCESSOR=x86_64 ;;
    manylinux_2_28_aarch64) TARGET=aarch64-linux-gnu.2.28 SYSTEM=Linux PROCESSOR=aarch64 ;;
    musllinux_1_2_x86_64) TARGET=x86_64-linux-musl SYSTEM=Linux PROCESSOR=x86_64 ;;
    musllinux_1_2_aarch64) TARGET=aarch64-linux-musl SYSTEM=Linux PROCESSOR=aarch64 ;;
    macosx_11_0_arm64) TARGET=aarch64-macos.11.0 SYSTEM=Darwin PROCESSOR=arm64 ;;
    macosx_10_13_x86_64) TARGET=x86_64-macos.10.13 SYSTEM=Darwin PROCESSOR=x86_64 ;;
    win_amd64) TARGET=x86_64-windows-gnu SYSTEM=Windows PROCESSOR=AMD64 ;;
    *) echo "toolchain: unknown platform tag '$PLATFORM'" >&2; exit 2 ;;
esac
# Processors as first made: x86-64 without newer instruction sets, the first
# Arm v8 (Apple's M1 on macOS, its baseline there).
CPU=-mcpu=baseline
zig=$(python -c 'import os, ziglang; print(os.path.join(os.path.dirname(ziglang.__file__), "zig"))')

# replace_if_changed FILE: puts FILE.new in place of FILE when they differ,
# so that CMake's build directories stay valid.
replace_if_changed() {
    if cmp -s "$1.new" "$1"; then rm "$1.new"; else mv "$1.new" "$1"; fi
}
mkdir -p "$BUILD/toolchain"
# Compiler wrappers: CMake wants one program per language.
for language in cc c++; do
    if [ "$SYSTEM" = Darwin ]; then
        # Zig's Mach-O linker writes no header for -bundle, CMake's kind of
        # module: a dynamic library (-shared) is what Python's dlopen() loads
        # as well. It ignores lists of exported symbols and lacks
        # -exported_symbol: symbols are hidden unless marked public instead
        # (PyInit_pixmorf, and the few that codec headers mark).
        cat >"$BUILD/toolchain/$language.new" <<WRAPPER
#!/bin/sh
# Compiles for $TARGET ($CPU).
export ZIG_GLOBAL_CACHE_DIR="$BUILD/zig-cache" ZIG_LOCAL_CACHE_DIR="$BUILD/zig-cache"
for argument do
    shift
    case \$argument in
        -Wl,-exported_symbol,*) ;;
        -bundle) set -- "\$@" -shared ;;
        *) set -- "\$@" "\$argument" ;;
    esac
done
exec "$zig" $language -target $TARGET $CPU -fno-sanitize=all -fvisibility=hidden "\$@"
WRAPPER
    else
        cat >"$BUILD/toolchain/$language.new" <<WRAPPER
#!/bin/sh
# Compiles for $TARGET ($CPU).
export ZIG_GLOBAL_CACHE_DIR="$BUILD/zig-cache" ZIG_LOCAL_CACHE_DIR="$BUILD/zig-cache"
# Zig's linker lacks --exclude-libs; the version script already keeps every
# symbol but the module's entry point local.
for argument do
    shift
    [ "\$argument" = "-Wl,--exclude-libs,ALL" ] || set -- "\$@" "\$argument"
done
exec "$zig" $language -target $TARGET $CPU -fno-sanitize=all "\$@"
WRAPPER
    fi
    chmod +x "$BUILD/toolchain/$language.new"
    replace_if_changed "$BUILD/toolchain/$language"
done
compilers=("$BUILD/toolchain/cc" "$BUILD/toolchain/c++")
case $(uname -s) in
    MINGW* | MSYS* | CYGWIN*)
        # On Windows CMake starts compilers itself, which runs batch files but
        # not shell scripts.
        windows_zig=$(cygpath -w "$zig")
        for language in cc c++; do
            printf '@set ZIG_GLOBAL_CACHE_DIR=%s\r\n@set ZIG_LOCAL_CACHE_DIR=%s\r\n@"%s" %s -target %s %s -fno-sanitize=all %%*\r\n' \
                "$(cygpath -w "$BUILD/zig-cache")" "$(cygpath -w "$BUILD/zig-cache")" "$windows_zig" "$language" \
                "$TARGET" "$CPU" >"$BUILD/toolchain/$language.cmd.new"
            replace_if_changed "$BUILD/toolchain/$language.cmd"
        done
        compilers=("$BUILD/toolchain/cc.cmd" "$BUILD/toolchain/c++.cmd")
        NATIVE=""  # the toolchain file names the batch files
        ;;
esac
if [ -z "$NATIVE" ]; then
    # Archives whose index the target's linker reads (Mach-O and COFF too).
    for tool in ar ranlib; do
        printf '#!/bin/sh\nexec "%s" %s "$@"\n' "$zig" "$tool" >"$BUILD/toolchain/$tool.new"
        chmod +x "$BUILD/toolchain/$tool.new"
        replace_if_changed "$BUILD/toolchain/$tool"
    done
    cat >"$BUILD/toolchain/toolchain.cmake.new" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME $SYSTEM)
set(CMAKE_SYSTEM_PROCESSOR $PROCESSOR)
set(CMAKE_C_COMPILER "${compilers[0]}")
set(CMAKE_CXX_COMPILER "${compilers[1]}")
set(CMAKE_ASM_COMPILER "${compilers[0]}")
set(CMAKE_AR "$BUILD/toolchain/ar")
set(CMAKE_RANLIB "$BUILD/toolchain/ranlib")
# Zig brings the target's C library; nothing of this machine's is used.
set(CMAKE_IGNORE_PREFIX_PATH /usr /usr/local)
TOOLCHAIN
    if [ "$SYSTEM" = Darwin ]; then
        # CMake asks for Apple's install-name tool, which only shared
        # libraries need; everything here is static.
        echo "set(CMAKE_INSTALL_NAME_TOOL \"$(command -v true)\")" >>"$BUILD/toolchain/toolchain.cmake.new"
    fi
    if [ "$SYSTEM" = Windows ]; then
        # Resource files (libtiff's version information) are compiled by Zig's
        # resource compiler, which takes rc.exe's options, into COFF objects
        # that the archive holds beside the code.
        printf '#!/bin/sh\nexport ZIG_GLOBAL_CACHE_DIR="%s" ZIG_LOCAL_CACHE_DIR="%s"\nexec "%s" rc /:output-format coff /:target %s /:auto-includes gnu "$@"\n' \
            "$BUILD/zig-cache" "$BUILD/zig-cache" "$zig" "${TARGET%%-*}" \
            >"$BUILD/toolchain/rc.new"
        chmod +x "$BUILD/toolchain/rc.new"
        replace_if_changed "$BUILD/toolchain/rc"
        echo "set(CMAKE_RC_COMPILER \"$BUILD/toolchain/rc\")" >>"$BUILD/toolchain/toolchain.cmake.new"
    fi
    replace_if_changed "$BUILD/toolchain/toolchain.cmake"
fi
"$ROOT/scripts/codecs/build.sh" "$BUILD"

PREFIX="$BUILD/prefix"
# static_library NAME: the archive the codec build installed for NAME.
static_library() {
    local candidate
    for candidate in "$PREFIX/lib/lib$1.a" "$PREFIX/lib/$1.lib" "$PREFIX/lib/$1-static.lib" "$PREFIX/lib/lib$1.lib"; do
        [ -f "$candidate" ] && { echo "$candidate"; return; }
    done
    echo "toolchain: no static library $1 in $PREFIX/lib" >&2
    exit 1
}
# Static libraries go last on every link line, in dependency order.
libraries=""
for library in tiff jpeg webpdemux webp sharpyuv spng gif zstd z; do
    libraries+="$(static_library $library) "
done
[ "$SYSTEM" = Windows ] || libraries+="-lm"
{
    echo "set(CMAKE_PREFIX_PATH \"$PREFIX\" CACHE PATH \"\")"
    echo "set(CMAKE_CXX_STANDARD_LIBRARIES \"$libraries\" CACHE STRING \"\")"
    [ -f "$BUILD/toolchain/toolchain.cmake" ] && echo "set(CMAKE_TOOLCHAIN_FILE \"$BUILD/toolchain/toolchain.cmake\" CACHE FILEPATH \"\")"
    # spng.h declares its functions as imported from a DLL on Windows unless
    # told that the library is linked statically.
    [ "$SYSTEM" = Windows ] && echo "set(CMAKE_CXX_FLAGS \"-DSPNG_STATIC\" CACHE STRING \"\")"
    # This system's strip knows only its own format; LLVM's knows Windows' too.
    [ "$SYSTEM" = Windows ] && [ "$(uname -s)" = Linux ] && echo "set(CMAKE_STRIP \"$(command -v llvm-strip)\" CACHE FILEPATH \"\")"
    true
} >"$BUILD/wheel.cmake.new"
replace_if_changed "$BUILD/wheel.cmake"

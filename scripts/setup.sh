#!/usr/bin/env bash
# Installs what a command needs: Debian's packages and a Python virtual
# environment in .venv (CPython 3.12 or later). Idempotent: on a machine that
# has everything it only checks.
#   scripts/setup.sh [build] [test] [fuzz] [wheel]    (no argument: all of them)
#     build  compiler, codec development packages, the Python build backend
#     test   build + GoogleTest, rsvg-convert, potrace, the Python test tools
#     fuzz   test + clang with its sanitizer and libFuzzer runtimes
#     wheel  build + nasm, LLVM's binary tools and the Zig toolchain, auditwheel, twine
# Unversioned package names, so that newer Debian and Ubuntu releases work too.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)

purposes=("$@")
((${#purposes[@]})) || purposes=(test fuzz wheel)
PACKAGES=(build-essential pkg-config ninja-build libspng-dev libjpeg-dev libgif-dev libwebp-dev libtiff-dev libzstd-dev)
REQUIREMENTS=(requirements-build.txt)
for purpose in "${purposes[@]}"; do
    case $purpose in
        build) ;;
        test) PACKAGES+=(libgtest-dev librsvg2-bin potrace); REQUIREMENTS+=(requirements-dev.txt) ;;
        fuzz) PACKAGES+=(libgtest-dev librsvg2-bin potrace clang libclang-rt-dev)
              REQUIREMENTS+=(requirements-dev.txt) ;;
        wheel) PACKAGES+=(nasm llvm); REQUIREMENTS+=(requirements-wheel.txt) ;;
        *) echo "setup: unknown purpose '$purpose' (build, test, fuzz or wheel)" >&2; exit 2 ;;
    esac
done

install_packages() {
    local package missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    if ((${#missing[@]})); then
        echo "setup: installing ${missing[*]}" >&2
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    fi
}
install_packages "${PACKAGES[@]}"

is_new_enough() { "$1" -c 'import sys; sys.exit(sys.version_info < (3, 12))' >/dev/null 2>&1; }

# python3.12 on PATH, else the newest 3.12 of pyenv, else the system python3
# when it is 3.12 or later (with Debian's venv and header packages).
find_python() {
    if command -v python3.12 >/dev/null 2>&1 && is_new_enough python3.12; then
        command -v python3.12
        return
    fi
    if command -v pyenv >/dev/null 2>&1; then
        local candidate
        for candidate in $(ls -d "$(pyenv root)"/versions/3.12*/bin/python3.12 2>/dev/null | sort -V -r); do
            [ -x "$candidate" ] && { echo "$candidate"; return; }
        done
    fi
    if command -v python3 >/dev/null 2>&1 && is_new_enough python3; then
        install_packages python3-venv python3-dev >&2
        command -v python3
        return
    fi
    echo "setup: no CPython 3.12 or later found (python3.12, pyenv or python3)" >&2
    exit 1
}

VENV="$ROOT/.venv"
if [ ! -x "$VENV/bin/python" ] || ! is_new_enough "$VENV/bin/python"; then
    rm -rf "$VENV"
    "$(find_python)" -m venv "$VENV"
fi
for requirements in "${REQUIREMENTS[@]}"; do
    stamp="$VENV/.installed-$requirements"
    if [ ! -f "$stamp" ] || ! cmp -s "$ROOT/scripts/$requirements" "$stamp"; then
        [ -f "$VENV/.pip-upgraded" ] || { "$VENV/bin/python" -m pip install -q --upgrade pip && touch "$VENV/.pip-upgraded"; }
        "$VENV/bin/python" -m pip install -q -r "$ROOT/scripts/$requirements"
        cp "$ROOT/scripts/$requirements" "$stamp"
    fi
done

#!/usr/bin/env bash
# Makes a root file system holding Debian's CPython 3.13 for another
# architecture, for running a cross-built wheel's tests under qemu-user
# (qemu-aarch64-static -L SYSROOT). Debian 12 has no 3.12 or later, so the
# packages come from Debian 13 (trixie), found and downloaded by a private
# apt configuration: nothing on the machine's own apt setup changes.
#   scripts/cross/python_sysroot.sh ARCH SYSROOT     (ARCH: a Debian architecture, e.g. arm64)
# A second run with the same package list does nothing.
set -euo pipefail
ARCH=$1
SYSROOT=$(realpath -m "$2")
SUITE=trixie
# The interpreter, its standard library and venv, and the shared libraries
# that they and the test dependencies' wheels need.
PACKAGES=(python3.13 python3.13-venv libpython3.13-stdlib libc6 libgcc-s1 libstdc++6 zlib1g libexpat1 libffi8
          libssl3t64 libbz2-1.0 liblzma5 libzstd1 libsqlite3-0 libmpdec4 libuuid1 libncursesw6 libtinfo6
          libreadline8t64 python3-pip-whl python3-setuptools-whl tzdata)
stamp="$SYSROOT/.packages"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$SUITE $ARCH ${PACKAGES[*]}" ]; then
    exit 0
fi
APT="$SYSROOT.apt"
rm -rf "$SYSROOT" "$APT"
mkdir -p "$APT/lists/partial" "$APT/cache/archives/partial" "$APT/etc/preferences.d" "$APT/debs" "$SYSROOT"
cat >"$APT/sources.list" <<SOURCES
deb [arch=$ARCH signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $SUITE main
SOURCES
: >"$APT/status"
options=(-o "Dir::State::Lists=$APT/lists" -o "Dir::State::status=$APT/status" -o "Dir::Cache=$APT/cache"
         -o "Dir::Etc::SourceList=$APT/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
         -o "Dir::Etc::PreferencesParts=$APT/etc/preferences.d" -o "APT::Architecture=$ARCH"
         -o "APT::Architectures::=$ARCH" -o "Debug::NoLocking=1")
apt-get "${options[@]}" update -qq
# The packages with everything they depend on, as apt resolves it.
mapfile -t wanted < <(apt-cache "${options[@]}" depends --recurse --no-recommends --no-suggests --no-conflicts \
                          --no-breaks --no-replaces --no-enhances "${PACKAGES[@]}" |
                      grep -v '^ ' | grep -v '^<' | sed "s/:$ARCH\$//" | sort -u)
(cd "$APT/debs" && apt-get "${options[@]}" download "${wanted[@]/%/:$ARCH}" >/dev/null)
for deb in "$APT"/debs/*.deb; do
    dpkg-deb -x "$deb" "$SYSROOT"
done
# Debian's merged /usr: /lib and /bin are links into /usr.
for directory in bin lib sbin; do
    [ -e "$SYSROOT/$directory" ] || ln -s "usr/$directory" "$SYSROOT/$directory"
done
rm -rf "$APT"
echo "$SUITE $ARCH ${PACKAGES[*]}" >"$stamp"

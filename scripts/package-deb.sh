#!/usr/bin/env bash
# Builds the Debian package tellvanlauncher_<version>_<arch>.deb and prints its path.
#   package-deb.sh [cmake -D settings...]
# The package build is its own build directory (TELLVANLAUNCHER_PACKAGE_BUILD_DIR, default
# build-deb/): installed under /usr, without tests or benchmarks, with Debian's compiler flags,
# drive C: at /var/lib/tellvanlauncher and Tellvan at /opt/quillon/Tellvan. Settings given on the
# command line come last and win, e.g. -DTELLVANLAUNCHER_SYSLOG_HOST=logs.example.org, or
# -DTELLVANLAUNCHER_NPM_CACHE=<dir> to build without the npm registry (scripts/fill-npm-cache.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="${TELLVANLAUNCHER_PACKAGE_BUILD_DIR:-$root/build-deb}"

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
CFLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CFLAGS CXXFLAGS LDFLAGS

cmake -S "$root" -B "$build" \
  -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DTELLVANLAUNCHER_BUILD_TESTS=OFF \
  -DTELLVANLAUNCHER_DRIVE_C=/var/lib/tellvanlauncher \
  -DTELLVANLAUNCHER_TELLVAN_PATH=/opt/quillon/Tellvan \
  "$@" >/dev/null
cmake --build "$build" -j"$(( $(nproc) < 4 ? $(nproc) : 4 ))" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/tellvanlauncher_*.deb

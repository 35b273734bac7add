#!/usr/bin/env bash
# Builds TellvanLauncher.exe, the 32-bit Windows program, and the Windows programs its tests
# under Wine use. Installs what is missing (the cross compiler, Wine with Debian's i386
# architecture), builds Boost for Windows once (scripts/build-windows-boost.sh, cached in the
# build folder), then configures with cmake/mingw-i686.cmake and builds.
#
#   scripts/build-windows.sh [cmake -D settings...]
#
# Build folder: TELLVANLAUNCHER_WINDOWS_BUILD_DIR, default build-windows/. Prints the .exe's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${TELLVANLAUNCHER_WINDOWS_BUILD_DIR:-$root/build-windows}"
jobs="${TELLVANLAUNCHER_JOBS:-$(nproc)}"

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
"$root/scripts/install-deps.sh" "$root/scripts/debian-packages.txt" "$root/scripts/windows-packages.txt"

mkdir -p "$build"
boost_prefix=$(TELLVANLAUNCHER_JOBS="$jobs" "$root/scripts/build-windows-boost.sh" "$build/boost")

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DCMAKE_PREFIX_PATH="$boost_prefix" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" -j"$jobs" >&2
echo "$build/bin/TellvanLauncher.exe"

#!/usr/bin/env bash
# Builds everything, the Windows program included, and runs every test (unit, integration under
# Xvfb, page tests in Chromium, the Windows program under Wine).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="${TELLVANLAUNCHER_BUILD_DIR:-$root/build}"
# The Windows program first (its tests run under Wine from this build's ctest).
windows="$build/windows"
TELLVANLAUNCHER_WINDOWS_BUILD_DIR="$windows" "$root/scripts/build-windows.sh" >/dev/null
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELLVANLAUNCHER_WINDOWS_BUILD_DIR="$windows" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" "$@"

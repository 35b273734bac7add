#!/usr/bin/env bash
# Checks that our code still compiles where <windows.h> is included first: every header, and
# every source file outside platform/posix and platform/gtk (the implementations that are
# POSIX's and GTK's own), through the Windows cross-compiler's syntax check. Names that
# <windows.h> defines as macros (MAX_PATH, S_OK, CreateWindow, DeleteFile ...) would break it.
# The generated build_settings.h comes from a configured build directory
# (TELLVANLAUNCHER_BUILD_DIR, default build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
compiler=i686-w64-mingw32-g++-posix
command -v "$compiler" >/dev/null || { echo "check-windows-headers: $compiler is not installed (g++-mingw-w64-i686-posix)" >&2; exit 2; }
build="${TELLVANLAUNCHER_BUILD_DIR:-$root/build}"
[ -f "$build/generated/build_settings.h" ] || {
  echo "check-windows-headers: $build/generated/build_settings.h is missing: configure a build first (cmake -S . -B build)" >&2
  exit 2
}
# The cross-compiler has no Boost or GoogleTest of its own; the system's headers are the same
# libraries.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/include"
ln -s /usr/include/boost "$work/include/boost"
ln -s /usr/include/gtest "$work/include/gtest"
# Boost.Asio needs winsock2.h before windows.h; winsock2.h includes windows.h itself.
printf '#include <winsock2.h>\n#include <windows.h>\n' > "$work/windows_first.h"

# Left out besides posix/ and gtk/: the Windows entry, which declares wWinMain in its own words
# so as not to include <windows.h> (the Windows build compiles it), and the X harness.
mapfile -t files < <(git ls-files -- 'src/*.h' 'src/*.cpp' 'tests/support/*.h' |
  grep -v -E '^src/platform/(posix/.*\.cpp|gtk/)|^src/entry/windows_main\.cpp$|^tests/support/x_session')
# The logging library's collector comes from its target's definitions.
check_one() {
  local file=$1 errors
  if ! errors=$("$compiler" -std=c++20 -DUNICODE -D_UNICODE -fsyntax-only -include "$work/windows_first.h" \
      -DTELLVANLAUNCHER_SYSLOG_HOST='"localhost"' -DTELLVANLAUNCHER_SYSLOG_PORT=514 \
      -I src -I "$build/generated" -I tests/support -isystem "$work/include" -x c++ "$file" 2>&1); then
    printf 'does not compile after <windows.h>: %s\n%s\n' "$file" "$(head -20 <<<"$errors" | sed 's/^/    /')"
    return 1
  fi
}
export -f check_one
export compiler work build
if ! printf '%s\0' "${files[@]}" | xargs -0 -n1 -P"$(nproc)" bash -c 'check_one "$1"' _; then
  echo "check-windows-headers: the files above break when <windows.h> comes first" >&2
  exit 1
fi
echo "check-windows-headers: ${#files[@]} files compile after <windows.h>"

#!/usr/bin/env bash
# Builds the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer in a build
# directory of their own and runs them (the ctest label "unit"). Neither the window module
# nor the page is built: the unit tests need neither.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="${TELLVANLAUNCHER_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELLVANLAUNCHER_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target unit_tests
cd "$build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -L unit -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" "$@"

#!/usr/bin/env bash
# Builds in release mode and prints every benchmark's figures, measured in this run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build-bench"
# The benchmarks' own programs come with the tests' option; only the programs the benchmarks run are built.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTELLVANLAUNCHER_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target TellvanLauncher tl_window_gtk bare_boost_log bare_webkit window_observer \
  bridge_roundtrip_host tellvan_page_before >/dev/null

for bench in "$root"/bench/bench_*.sh "$root"/bench/*/bench_*.sh; do
  echo "== $(basename "$bench" .sh)"
  BUILD="$build" "$bench"
done

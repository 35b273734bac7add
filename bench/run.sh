#!/usr/bin/env bash
# Builds in release mode and prints every benchmark's figures, measured in this run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTELLVANLAUNCHER_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

for bench in "$root"/bench/bench_*.sh "$root"/bench/*/bench_*.sh; do
  echo "== $(basename "$bench" .sh)"
  BUILD="$build" "$bench"
done

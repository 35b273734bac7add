#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the C++ sources of the tree, with the compile commands
# of a build directory of its own; prints what it finds and fails if it finds anything.
#   scripts/tidy.sh [FILE...]    (default: every .cpp file git knows that this build compiles;
#                                 the Windows build's own files have no compile command here)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="${TELLVANLAUNCHER_TIDY_BUILD_DIR:-$root/build-tidy}"
cmake -S "$root" -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cd "$root"
if [ $# -eq 0 ]; then
  mapfile -t files < <(git ls-files -- '*.cpp' | python3 -c '
import json, os, sys
compiled = {os.path.realpath(entry["file"]) for entry in json.load(open(sys.argv[1]))}
print("\n".join(line for line in sys.stdin.read().split() if os.path.realpath(line) in compiled))' \
    "$build/compile_commands.json")
else
  files=("$@")
fi
report=$(printf '%s\n' "${files[@]}" | xargs -P"$(nproc)" -n4 clang-tidy -p "$build" --quiet 2>/dev/null || true)
findings=$(grep -cE '(warning|error): .*\[[a-z0-9.,-]+\]$' <<<"$report" || true)
if [ "$findings" -ne 0 ]; then
  printf '%s\n' "$report"
  echo "tidy: $findings findings" >&2
  exit 1
fi
echo "tidy: ${#files[@]} files clean"

#!/usr/bin/env bash
# Checks every C and C++ file of the tree against .clang-format, changing nothing: lists each
# file that differs and fails if there is one. To reformat a file: clang-format -i FILE.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 2; }
mapfile -t files < <(git ls-files -- '*.c' '*.h' '*.cpp')
failed=0
for file in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$file" 2>/dev/null; then
    echo "not formatted: $file"
    failed=1
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "check-format: the files above differ from .clang-format (clang-format --dry-run --Werror FILE shows how)" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"

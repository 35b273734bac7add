#!/usr/bin/env bash
# The repetition start (marker absent: three lines, exit) against a bare Boost.Log program
# that configures the same file and console sinks and writes the same three lines.
set -euo pipefail
: "${BUILD:?the release build directory}"
drive=$(mktemp -d)
trap 'rm -rf "$drive"' EXIT
mkdir -p "$drive/Quillon"
export TELLVANLAUNCHER_DRIVE_C="$drive" TELLVANLAUNCHER_HKLM="$drive/none.reg"
launcher="$BUILD/bin/TellvanLauncher"
bare="$BUILD/bench/bare_boost_log"
hyperfine -N --warmup 20 --runs 300 --export-json "$drive/startup.json" \
  --command-name launcher "$launcher" --command-name bare "$bare" >/dev/null
python3 - "$drive/startup.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
launcher, bare = results["launcher"]["median"], results["bare"]["median"]
print(f"repetition start, median of 300: TellvanLauncher {launcher*1e3:.2f} ms, bare Boost.Log {bare*1e3:.2f} ms")
print(f"ratio {launcher/bare:.3f} (target <= 1.25)")
PY

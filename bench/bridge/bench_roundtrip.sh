#!/usr/bin/env bash
# The round trip of one synchronous page -> program -> page call (window.external),
# measured inside the page: the median over 40 batches of 250 calls, under a private Xvfb,
# next to a synchronous GET of a small file from the same scheme (the engine's floor).
# What limits it: each call is a synchronous XMLHttpRequest from the web process to the
# UI process (two inter-process hops through the engine's IPC) plus the JSON coding.
set -euo pipefail
: "${BUILD:?the release build directory}"
host="$BUILD/bin/bridge_roundtrip_host"
work=$(mktemp -d)
xvfb=""
cleanup() { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
mkdir -p "$work/run" && chmod 700 "$work/run"
# CPU time stolen by the hypervisor during the runs, which inflates every figure here.
steal() { awk '/^cpu / { print $9, $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9 }' /proc/stat; }
read -r steal0 total0 < <(steal)
for run in 1 2 3; do
  line=$(DISPLAY=":$(cat "$work/display")" HOME="$work" XDG_RUNTIME_DIR="$work/run" timeout 120 "$host" | grep '^roundtrip')
  echo "run $run: $line"
  echo "$line" | sed -E 's/.*roundtrip median_ms=([0-9.]+) sync_get_median_ms=([0-9.]+).*/\1 \2/' >>"$work/medians"
done
read -r steal1 total1 < <(steal)
python3 - "$work/medians" "$((steal1 - steal0))" "$((total1 - total0))" <<'PY'
import statistics, sys
rows = [tuple(map(float, line.split())) for line in open(sys.argv[1])]
stolen, total = int(sys.argv[2]), max(1, int(sys.argv[3]))
print(f"cpu stolen during the runs: {100 * stolen / total:.1f} %; load average now: {open('/proc/loadavg').read().split()[0]}")
bridge = statistics.median(r[0] for r in rows)
floor = statistics.median(r[1] for r in rows)
print(f"bridge round trip, median of {len(rows)} runs: {bridge:.3f} ms (target <= 0.5 ms); "
      f"engine floor (sync GET of a file, same runs): {floor:.3f} ms; bridge / floor {bridge / floor:.2f}")
PY

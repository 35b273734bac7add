#!/usr/bin/env bash
# The launcher's window against the engine's floor and against a browser, measured in one
# run, interleaved: TellvanLauncher; bare_webkit (the same page bundle in the least GTK +
# WebKitGTK host); Debian's Chromium showing the same staged page with --app, served on
# 127.0.0.1 by page_server.py. window_observer times each from just before its exec to
# the window mapped and to the brand-red button on the screen, then sums the Pss of the
# program's whole process tree.
#
# Display: an Xvfb of our own, 1920x1080x24, with no window manager: a map request is
# then carried out at once by the server, so the figures are the programs' own start-up
# and not a window manager's reaction time (reparenting, decorating, focus), and what the
# observer grabs from the screen is exactly the client's picture. All three see the same
# server.
#
# The machine may lose CPU to its host in spells: each run records the share of CPU time
# stolen (/proc/stat) while it ran; a round in which any run lost more than STEAL_MAX is
# repeated (at most EXTRA_ROUNDS times in all).
#   ROUNDS (9)  STEAL_MAX (0.05)  EXTRA_ROUNDS (6)  SETTLE_MS (1000)  RESULTS (a file to keep the table)
set -euo pipefail
: "${BUILD:?the release build directory}"
rounds=${ROUNDS:-9} steal_max=${STEAL_MAX:-0.05} extra_rounds=${EXTRA_ROUNDS:-6} settle_ms=${SETTLE_MS:-1000}
bench=$(cd "$(dirname "$0")" && pwd)
observer="$BUILD/bench/window_observer"
launcher="$BUILD/bin/TellvanLauncher"
bare="$BUILD/bench/bare_webkit"
page="$BUILD/page"
for needed in "$observer" "$launcher" "$bare" "$page/index.html"; do
  [ -e "$needed" ] || { echo "bench_window: $needed is missing (build $BUILD first)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/bench-window-XXXXXX)
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A home of the bench's own, shared by all runs (the first round of each warms it).
mkdir -p "$work/home" "$work/run" "$work/c/Quillon"
chmod 700 "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
export TELLVANLAUNCHER_DRIVE_C="$work/c" TELLVANLAUNCHER_HKLM="$work/none.reg" \
       TELLVANLAUNCHER_ELEVATE=/bin/true TELLVANLAUNCHER_OPEN=/bin/true

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
started+=("$!")
python3 "$bench/page_server.py" "$page" >"$work/port" &
started+=("$!")
for _ in $(seq 100); do [ -s "$work/display" ] && [ -s "$work/port" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
port=$(cat "$work/port")
url="http://127.0.0.1:$port/index.html"

chromium_flags=(--no-first-run --disable-background-networking --disable-component-update --disable-sync
                --disable-gpu --window-size=782,232
                --test-type)  # no warning bar over the page for the flags below
[ "$(id -u)" = 0 ] && chromium_flags+=(--no-sandbox)

# steal and total jiffies of all CPUs so far
cpu_times() { awk '/^cpu /{t=0; for (i=2;i<=NF;i++) t+=$i; print $9, t}' /proc/stat; }

# run <name>: one observed start; appends "name round steal figures..." to the table
run() {
  local name=$1 round=$2 command=() profile=""
  case "$name" in
    launcher) : > "$work/c/Quillon/LauncherNeverRan.flag"; command=("$launcher") ;;
    bare) command=("$bare") ;;
    chromium) profile=$(mktemp -d "$work/profile-XXXXXX")
              command=(chromium "--app=$url" "--user-data-dir=$profile" "${chromium_flags[@]}") ;;
  esac
  local before after line
  before=$(cpu_times)
  line=$("$observer" --timeout-ms 30000 --settle-ms "$settle_ms" -- "${command[@]}" 2>>"$work/stderr.log" |
         grep '^mapped_ms=') || line="failed"
  after=$(cpu_times)
  [ -n "$profile" ] && rm -rf "$profile"
  local steal
  steal=$(awk -v b="$before" -v a="$after" 'BEGIN{split(b,x," "); split(a,y," "); d=y[2]-x[2];
          printf "%.4f", (d > 0 ? (y[1]-x[1])/d : 0)}')
  echo "$name $round $steal $line" >>"$work/table"
  echo "$steal"
}

programs=(launcher bare chromium)
echo "warming up (one run each, not counted)"
for name in "${programs[@]}"; do run "$name" 0 >/dev/null; done
: > "$work/table"

done_rounds=0 repeated=0 round=0
while [ "$done_rounds" -lt "$rounds" ]; do
  round=$((round + 1))
  noisy=false
  for i in 0 1 2; do  # ABC, BCA, CAB, ...: no program always goes first
    name=${programs[$(((i + round) % 3))]}
    steal=$(run "$name" "$round")
    awk -v s="$steal" -v m="$steal_max" 'BEGIN{exit !(s > m)}' && noisy=true
  done
  if $noisy && [ "$repeated" -lt "$extra_rounds" ]; then
    repeated=$((repeated + 1))
    sed -i "/^[a-z]* $round /s/^/noisy /" "$work/table"
    echo "round $round: steal above $steal_max, repeated"
  else
    done_rounds=$((done_rounds + 1))
  fi
done
[ -n "${RESULTS:-}" ] && cp "$work/table" "$RESULTS"

python3 - "$work/table" "$steal_max" <<'PY'
import statistics, sys
rows, noisy, failed = [], 0, 0
for line in open(sys.argv[1]):
    fields = line.split()
    if fields[0] == "noisy":
        noisy += 1
        continue
    name, rnd, steal, rest = fields[0], int(fields[1]), float(fields[2]), fields[3:]
    if rest == ["failed"]:
        failed += 1
        continue
    figures = dict(item.split("=", 1) for item in rest)
    rows.append((name, rnd, steal, figures))

def med(name, key, scale=1.0):
    values = [float(f[key]) * scale for n, _, _, f in rows if n == name]
    return statistics.median(values) if values else float("nan")

names = {"launcher": "TellvanLauncher", "bare": "bare WebKitGTK", "chromium": "Chromium --app"}
counts = {n: sum(1 for r in rows if r[0] == n) for n in names}
steals = [r[2] for r in rows]
print(f"window start, medians of {min(counts.values())} interleaved rounds "
      f"(steal per run: median {statistics.median(steals):.1%}, max {max(steals):.1%}; "
      f"{noisy // 3} noisy rounds repeated; {failed} failed runs)")
summary = {}
for n, label in names.items():
    summary[n] = (med(n, "mapped_ms"), med(n, "painted_ms"), med(n, "pss_kib", 1 / 1024))
    spread = sorted(float(f["painted_ms"]) for m, _, _, f in rows if m == n)
    print(f"  {label:16} mapped {summary[n][0]:7.1f} ms   painted {summary[n][1]:7.1f} ms "
          f"(min {spread[0]:.0f}, max {spread[-1]:.0f})   PSS {summary[n][2]:6.1f} MiB "
          f"({med(n, 'procs'):.0f} processes)")
l, b, c = summary["launcher"], summary["bare"], summary["chromium"]
def verdict(value, target):
    return "ok" if value <= target else "MISSED"
print(f"launcher / bare:     mapped {l[0] / b[0]:.3f}, painted {l[1] / b[1]:.3f} "
      f"(target <= 1.10: {verdict(l[1] / b[1], 1.10)}), PSS {l[2] / b[2]:.3f} (target <= 1.10: {verdict(l[2] / b[2], 1.10)})")
print(f"launcher / Chromium: PSS {l[2] / c[2]:.3f} (target <= 0.75: {verdict(l[2] / c[2], 0.75)}), "
      f"painted {l[1] / c[1]:.3f} (target <= 1.0: {verdict(l[1] / c[1], 1.0)}); "
      f"bare / Chromium painted {b[1] / c[1]:.3f}")
PY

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
# No session bus: its address names a socket that does not exist, so every client fails at
# once (without one, GLib would fork to try to autolaunch a bus for each of them), and the
# same for all three programs. A desktop's accessibility bus is therefore not measured.
#
# The machine may lose CPU to its host in spells: each run records the share of CPU time
# stolen (/proc/stat) while it ran, and how busy all CPUs were; and the observer counts
# processes outside the run that use the same engines (they share library pages, which
# lowers a tree's Pss, and compete for the CPU). A round in which a run lost more than
# STEAL_MAX or saw such processes does not count as clean: rounds go on until ROUNDS are
# clean or EXTRA_ROUNDS more have run; the figures are the medians over the ROUNDS best
# rounds (clean first, then by their worst run's steal).
#   ROUNDS (9)  STEAL_MAX (0.05)  EXTRA_ROUNDS (6)  SETTLE_MS (1000)  RESULTS (a file to keep the table)
#   BARE_WEBKIT_ACCELERATION=default lets the bare host composite as the engine would choose;
#   by default it composites in software, like the launcher.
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
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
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

# steal, busy (user, nice, system, irq, softirq) and total jiffies of all CPUs so far
cpu_times() { awk '/^cpu /{t=0; for (i=2;i<=NF;i++) t+=$i; print $9, $2+$3+$4+$7+$8, t}' /proc/stat; }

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
  local shares
  shares=$(awk -v b="$before" -v a="$after" 'BEGIN{split(b,x," "); split(a,y," "); d=y[3]-x[3]; if (d <= 0) d=1;
           printf "%.4f %.4f", (y[1]-x[1])/d, (y[2]-x[2])/d}')
  echo "$name $round $shares $line" >>"$work/table"
  echo "$shares $line"
}

programs=(launcher bare chromium)
echo "warming up (one run each, not counted)"
for name in "${programs[@]}"; do run "$name" 0 >/dev/null; done
: > "$work/table"

clean=0 round=0
while [ "$clean" -lt "$rounds" ] && [ "$round" -lt $((rounds + extra_rounds)) ]; do
  round=$((round + 1))
  noisy=false
  for i in 0 1 2; do  # ABC, BCA, CAB, ...: no program always goes first
    name=${programs[$(((i + round) % 3))]}
    read -r steal _ line < <(run "$name" "$round")
    awk -v s="$steal" -v m="$steal_max" 'BEGIN{exit !(s > m)}' && noisy=true
    [[ "$line" == *foreign=0* ]] || noisy=true
  done
  if $noisy; then echo "round $round: steal above $steal_max or other engine processes about: one more round"
  else clean=$((clean + 1)); fi
done
[ -n "${RESULTS:-}" ] && cp "$work/table" "$RESULTS"

python3 - "$work/table" "$rounds" <<'PY'
import collections, statistics, sys
# The rounds counted: clean ones first (no other engine processes about, least steal).
by_round = collections.defaultdict(list)
for line in open(sys.argv[1]):
    name, rnd, steal, busy, *rest = line.split()
    figures = dict(item.split("=", 1) for item in rest if "=" in item)
    by_round[int(rnd)].append((name, float(steal), float(busy), figures))
def quality(runs):
    return (any(r[3].get("foreign", "1") != "0" for r in runs), max(r[1] for r in runs))
complete = [runs for runs in by_round.values() if all(r[3] for r in runs)]
failed = len(by_round) - len(complete)
chosen = sorted(complete, key=quality)[:int(sys.argv[2])]
rows = [r for runs in chosen for r in runs]
if not rows:
    sys.exit("bench_window: no complete round")

def med(name, key, scale=1.0):
    return statistics.median(float(f[key]) * scale for n, _, _, f in rows if n == name)

steals, busy = [r[1] for r in rows], [r[2] for r in rows]
foreign = sum(1 for r in rows if r[3].get("foreign") != "0")
print(f"window start, medians of {len(chosen)} interleaved rounds of {len(by_round)} run "
      f"({failed} with a failed run); in the counted runs: steal median {statistics.median(steals):.1%}, "
      f"max {max(steals):.1%}; all CPUs busy median {statistics.median(busy):.0%}; "
      f"{foreign} runs with other engine processes about")
untitled = sum(1 for r in rows if r[3].get("title") != "Quillon")
if untitled:
    print(f"  warning: {untitled} counted runs showed a window not titled Quillon")
names = {"launcher": "TellvanLauncher", "bare": "bare WebKitGTK", "chromium": "Chromium --app"}
summary = {}
for n, label in names.items():
    summary[n] = (med(n, "mapped_ms"), med(n, "painted_ms"), med(n, "pss_kib", 1 / 1024))
    spread = sorted(float(f["painted_ms"]) for m, _, _, f in rows if m == n)
    print(f"  {label:16} mapped {summary[n][0]:7.1f} ms   first frame {med(n, 'first_px_ms'):7.1f} ms   "
          f"painted {summary[n][1]:7.1f} ms (min {spread[0]:.0f}, max {spread[-1]:.0f})   "
          f"PSS {summary[n][2]:6.1f} MiB ({med(n, 'procs'):.0f} processes)")
l, b, c = summary["launcher"], summary["bare"], summary["chromium"]
def verdict(value, target):
    return "ok" if value <= target else "MISSED"
print(f"launcher / bare:     mapped {l[0] / b[0]:.3f}, painted {l[1] / b[1]:.3f} "
      f"(target <= 1.10: {verdict(l[1] / b[1], 1.10)}), PSS {l[2] / b[2]:.3f} (target <= 1.10: {verdict(l[2] / b[2], 1.10)})")
print(f"launcher / Chromium: PSS {l[2] / c[2]:.3f} (target <= 0.75: {verdict(l[2] / c[2], 0.75)}), "
      f"painted {l[1] / c[1]:.3f} (target <= 1.0: {verdict(l[1] / c[1], 1.0)}); "
      f"bare / Chromium painted {b[1] / c[1]:.3f}")
PY

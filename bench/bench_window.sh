#!/usr/bin/env bash
# The launcher's window against the engine's floor and against a browser, measured in one
# run, interleaved: TellvanLauncher; bare_webkit (the same page bundle in the least GTK +
# WebKitGTK host); Debian's Chromium with --app showing the page as it was before its
# start-up work (page-before, staged from the git history by the build), served on
# 127.0.0.1 by page_server.py, so that the page's own gains count as they would for a user
# shown the vendor's page in a browser. window_observer times each from just before its exec to
# the window mapped and to the page painted (the launch button's brand red and the
# heading's text on the screen), then takes the memory of the program's whole process
# tree: the sum of its Pss and its distinct resident pages (each physical page once).
#
# Displays: two Xvfb servers of our own, 1920x1080x24, one with no window manager (a map
# request is then carried out at once by the server, so the figures are the programs' own
# start-up) and one with openbox (reparenting, decorating, focus: what a desktop adds). The
# display numbers are the first free ones in DISPLAYS, so that the bench does not take the
# numbers that other servers on the machine pick for themselves.
#
# No session bus: its address names a socket that does not exist, so every client fails at
# once (without one, GLib would fork to try to autolaunch a bus for each of them), and the
# same for all three programs. A desktop's accessibility bus is therefore not measured.
#
# The machine is shared: the servers, the page server and every measured program run on
# CPUS only (taskset), and where the bench may make one (root, a cpuset controller), inside a
# cpuset of CPUS of its own: the software GL driver (Mesa's llvmpipe, which the engine loads
# in the UI and the web process) binds its thread to each CPU of the machine in turn to learn
# which share a cache. taskset lets those binds through, so that on a shared machine the web
# process waited its turn on every busy CPU outside CPUS (up to 0.8 s a run) and disturbed
# them; in a cpuset they fail at once, as on a desktop whose other CPUs are idle they take
# microseconds. The header says whether the runs had one. Each run records the share of those CPUs' time stolen by the host
# (/proc/stat), how busy all CPUs were, and the load average; and the observer counts
# processes outside the run that use the same engines (they share library pages, which
# lowers a tree's Pss but not its distinct pages, and compete for the CPU). A round is the
# six runs (three programs, with and without the window manager) in an order that turns
# by one each round. A round in which a run lost more than STEAL_MAX or saw such processes
# does not count as clean: rounds go on until ROUNDS are clean or EXTRA_ROUNDS more have
# run; the figures are the medians over the ROUNDS best rounds (clean first, then by their
# worst run's steal). The ratios come last, with their quartiles over the rounds, and then
# each round's own ratios with its load.
#
# CACHE=cold starts every run from a cold page cache, as at the first login after installing:
# the warm-up runs each program once under strace to list every file its process tree opens.
# The files that the desktop's own processes map (the X servers, openbox and the page server,
# which run all along, as a desktop's do) stay shared and warm; each of the others is copied
# once to the disk, and every run sees the copies in place of the originals (a mount namespace
# of its own, private_files.py): a file that another program on the machine maps (another
# bench, a test's web view) cannot be dropped from the page cache, its copy can. Before each
# run every copy is dropped (posix_fadvise DONTNEED, evict_files.py), and fincore checks that
# the engine libraries are out: a run that finds more than COLD_MAX_KIB of them resident does
# not count as clean. Other engine processes share no pages with a cold run, so they do not
# make its round unclean (they are still counted). CACHE=warm (the default) leaves the cache as
# the runs before left it.
#   ROUNDS (9)  STEAL_MAX (0.05)  EXTRA_ROUNDS (6)  SETTLE_MS (1000)  DISPLAYS (200-299)
#   CPUS (the last four CPUs when there are eight or more, else all)  RESULTS (a file to keep the table)
#   CACHE (warm or cold)  COLD_MAX_KIB (4096)
#   BARE_WEBKIT_ACCELERATION=default lets the bare host composite as the engine would choose;
#   by default it composites in software, like the launcher.
set -euo pipefail
: "${BUILD:?the release build directory}"
rounds=${ROUNDS:-9} steal_max=${STEAL_MAX:-0.05} extra_rounds=${EXTRA_ROUNDS:-6} settle_ms=${SETTLE_MS:-1000}
displays=${DISPLAYS:-200-299}
cache=${CACHE:-warm} cold_max_kib=${COLD_MAX_KIB:-4096}
case "$cache" in warm | cold) ;; *) echo "bench_window: CACHE is warm or cold, not $cache" >&2; exit 1 ;; esac
cpu_count=$(nproc)
if [ "$cpu_count" -ge 8 ]; then cpus=${CPUS:-$((cpu_count - 4))-$((cpu_count - 1))}; else cpus=${CPUS:-0-$((cpu_count - 1))}; fi
bench=$(cd "$(dirname "$0")" && pwd)
observer="$BUILD/bench/window_observer"
launcher="$BUILD/bin/TellvanLauncher"
bare="$BUILD/bench/bare_webkit"
page_before="$BUILD/page-before"
for needed in "$observer" "$launcher" "$bare" "$page_before/index.html"; do
  [ -e "$needed" ] || { echo "bench_window: $needed is missing (build $BUILD first)" >&2; exit 1; }
done
[ "$(id -u)" = 0 ] || echo "bench_window: not root: distinct pages cannot be read (pagemap), shown as -1" >&2
if [ "$cache" = cold ]; then
  for tool in strace fincore; do
    command -v "$tool" >/dev/null || { echo "bench_window: CACHE=cold needs $tool" >&2; exit 1; }
  done
fi
pinned=(taskset -c "$cpus")

work=$(mktemp -d /tmp/bench-window-XXXXXX)
started=()
cpuset=""
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "$cpuset" ]; then  # what a run cut short left in it is the bench's own
    for _ in $(seq 50); do  # a cgroup file's size is always 0: read it
      [ -n "$(cat "$cpuset/cgroup.procs")" ] || break
      xargs -r kill <"$cpuset/cgroup.procs" 2>/dev/null || true
      sleep 0.1
    done
    for _ in $(seq 50); do rmdir "$cpuset" 2>/dev/null && break; sleep 0.1; done
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# make_cpuset: a cpuset of CPUS under cgroup v1's cpuset hierarchy or cgroup v2's root (when
# it hands the cpuset controller down); every pinned command joins it as it starts.
make_cpuset() {
  local base made
  for base in /sys/fs/cgroup/cpuset /sys/fs/cgroup; do
    [ -e "$base/cpuset.cpus" ] || grep -qw cpuset "$base/cgroup.subtree_control" 2>/dev/null || continue
    made="$base/bench-window-$$"
    mkdir "$made" 2>/dev/null || continue
    if [ -e "$made/cpuset.mems" ] && [ -z "$(cat "$made/cpuset.mems")" ]; then
      cat "$base/cpuset.mems" >"$made/cpuset.mems" 2>/dev/null || cat "$base/cpuset.mems.effective" >"$made/cpuset.mems"
    fi
    if echo "$cpus" >"$made/cpuset.cpus" 2>/dev/null; then
      cpuset=$made
      # shellcheck disable=SC2016 # expanded by the inner shell
      pinned=(sh -c 'echo $$ >"$0" && exec "$@"' "$cpuset/cgroup.procs" "${pinned[@]}")
      return
    fi
    rmdir "$made"
  done
}
[ "$(id -u)" = 0 ] && make_cpuset
confinement="(taskset only: no cpuset could be made)"
[ -n "$cpuset" ] && confinement="(in a cpuset of their own)"

# A home of the bench's own, shared by all runs (the first round of each warms it).
mkdir -p "$work/home" "$work/run" "$work/c/Quillon"
chmod 700 "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
export TELLVANLAUNCHER_DRIVE_C="$work/c" TELLVANLAUNCHER_HKLM="$work/none.reg" \
       TELLVANLAUNCHER_ELEVATE=/bin/true TELLVANLAUNCHER_OPEN=/bin/true

# start_display <variable>: an Xvfb on the first free number of DISPLAYS; the number goes to <variable>.
next_display=${displays%-*}
start_display() {
  local n ready="$work/ready-$1"
  for ((n = next_display; n <= ${displays#*-}; n++)); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    : > "$ready"
    "${pinned[@]}" Xvfb ":$n" -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
    local pid=$!
    while kill -0 "$pid" 2>/dev/null && [ ! -s "$ready" ]; do sleep 0.05; done
    if [ -s "$ready" ]; then  # else another server took the number first
      started+=("$pid")
      next_display=$((n + 1))
      printf -v "$1" %s "$n"
      return
    fi
  done
  echo "bench_window: no free display in $displays" >&2
  exit 1
}
start_display plain_display
start_display managed_display
DISPLAY=":$managed_display" "${pinned[@]}" openbox >/dev/null 2>&1 &
started+=("$!")
for _ in $(seq 100); do
  DISPLAY=":$managed_display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
"${pinned[@]}" python3 "$bench/page_server.py" "$page_before" >"$work/port" &
started+=("$!")
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
url="http://127.0.0.1:$port/index.html"

chromium_flags=(--no-first-run --disable-background-networking --disable-component-update --disable-sync
                --disable-gpu --window-size=782,232
                --test-type)  # no warning bar over the page for the flags below
[ "$(id -u)" = 0 ] && chromium_flags+=(--no-sandbox)  # Chromium refuses to run as root with its sandbox

# steal and total jiffies of the pinned CPUs, busy (user, nice, system, irq, softirq) and total of all
cpu_times() {
  awk -v list="$cpus" 'BEGIN{n=split(list, parts, ","); for (i = 1; i <= n; i++) {
         m = split(parts[i], r, "-"); for (c = r[1]; c <= (m > 1 ? r[2] : r[1]); c++) mine["cpu" c] = 1}}
       /^cpu /{for (i = 2; i <= NF; i++) all += $i; busy = $2 + $3 + $4 + $7 + $8}
       ($1 in mine){for (i = 2; i <= NF; i++) total += $i; steal += $9}
       END{print steal, total, busy, all}' /proc/stat
}

# list_files <name> <strace output>: the regular files that the traced tree opened or executed,
# outside the bench's own directory, added to the list that a cold run evicts.
list_files() {
  grep -oE '(execve|open|openat)\((AT_FDCWD, )?"[^"]+"[^=]*= [0-9]+' "$2" | sed -E 's/^[^"]*"([^"]+)".*/\1/' |
    grep -vE "^(/proc|/sys|/dev|$work)" | sort -u | while read -r file; do [ -f "$file" ] && realpath "$file"; done \
    >>"$work/files"
  sort -u -o "$work/files" "$work/files"
  echo "  $1: $(wc -l <"$work/files") files listed so far"
}

# run <mode> <name> <round> [trace]: one observed start; appends "mode name round steal busy load figures..."
# to the table. With trace, the start runs under strace and its files join the cold list.
run() {
  local mode=$1 name=$2 round=$3 trace=${4:-} command=() profile=""
  case "$name" in
    launcher) : > "$work/c/Quillon/LauncherNeverRan.flag"; command=("$launcher") ;;
    bare) command=("$bare") ;;
    chromium) profile=$(mktemp -d "$work/profile-XXXXXX")
              command=(chromium "--app=$url" "--user-data-dir=$profile" "${chromium_flags[@]}") ;;
  esac
  local display=$plain_display
  [ "$mode" = wm ] && display=$managed_display
  [ -n "$trace" ] && command=(strace -f -qq -e trace=execve,open,openat -o "$work/strace" "${command[@]}")
  local before after load line cold="" private=()
  if [ "$cache" = cold ] && [ -z "$trace" ]; then
    cold=$(python3 "$bench/evict_files.py" "$work/copies")
    private=(python3 "$bench/private_files.py" "$work/cold" "$work/private" --)
  fi
  load=$(cut -d' ' -f1 /proc/loadavg)
  before=$(cpu_times)
  local errors="$work/stderr-$round-$mode-$name.log"
  line=$(DISPLAY=":$display" "${pinned[@]}" "${private[@]}" "$observer" --timeout-ms 30000 --settle-ms "$settle_ms" \
         -- "${command[@]}" \
         2>"$errors" | grep '^mapped_ms=') || line="failed"
  if [ "$line" = failed ]; then  # why, for the report: the observer's last words (its own failure last)
    echo "round $round, $name, $mode: $(tail -n 3 "$errors" | tr '\n' ' ' | sed 's/ *$//')" >>"$work/failures"
  fi
  after=$(cpu_times)
  [ -n "$profile" ] && rm -rf "$profile"
  local shares
  shares=$(awk -v b="$before" -v a="$after" 'BEGIN{split(b,x," "); split(a,y," "); d=y[2]-x[2]; e=y[4]-x[4];
           if (d <= 0) d=1; if (e <= 0) e=1; printf "%.4f %.4f", (y[1]-x[1])/d, (y[3]-x[3])/e}')
  [ -n "$trace" ] && list_files "$name" "$work/strace"
  line="$line $cold"
  echo "$mode $name $round $shares $load $line" >>"$work/table"
  echo "$shares $line"
}

slots=()
for mode in plain wm; do for name in launcher bare chromium; do slots+=("$mode $name"); done; done
echo "warming up (one run each, not counted); CPUs $cpus${cpuset:+ (a cpuset)}, displays :$plain_display (no window manager)" \
     "and :$managed_display (openbox)"
if [ "$cache" = cold ]; then
  : > "$work/files"
  for name in launcher bare chromium; do run plain "$name" 0 trace >/dev/null; done
  # What the desktop's own processes map stays shared and warm, as at a login.
  for pid in "${started[@]}"; do awk '$6 ~ /^\//{print $6}' "/proc/$pid/maps"; done | sort -u |
    while read -r file; do [ -f "$file" ] && realpath "$file"; done | sort -u >"$work/desktop"
  comm -23 "$work/files" "$work/desktop" >"$work/private"
  python3 "$bench/private_files.py" --copy "$work/cold" "$work/private"
  sed "s|^|$work/cold|" "$work/private" >"$work/copies"
  echo "  $(wc -l <"$work/private") files cold, $(comm -12 "$work/files" "$work/desktop" | wc -l) kept warm (the desktop's)"
fi
for slot in "${slots[@]}"; do run $slot 0 >/dev/null; done
: > "$work/table"
: > "$work/failures"

clean=0 round=0
while [ "$clean" -lt "$rounds" ] && [ "$round" -lt $((rounds + extra_rounds)) ]; do
  round=$((round + 1))
  noisy=false failed_run=false
  for ((i = 0; i < ${#slots[@]}; i++)); do  # each round starts one slot later: no program always goes first
    read -r steal _ line < <(run ${slots[$(((i + round) % ${#slots[@]}))]} "$round")
    [[ "$line" == failed* ]] && failed_run=true && continue
    awk -v s="$steal" -v m="$steal_max" 'BEGIN{exit !(s > m)}' && noisy=true
    [ "$cache" = cold ] || [[ "$line" == *foreign=0* ]] || noisy=true
    if [[ "$line" == *engine_kib=* ]]; then
      kib=${line##*engine_kib=}
      [ "${kib%% *}" -gt "$cold_max_kib" ] && noisy=true
    fi
  done
  if $failed_run; then echo "round $round: a run failed (the report says why): one more round"
  elif $noisy; then echo "round $round: steal above $steal_max, other engine processes about (warm), or engines not evicted: one more round"
  else clean=$((clean + 1)); fi
done
[ -n "${RESULTS:-}" ] && cp "$work/table" "$RESULTS"

python3 - "$work/table" "$rounds" "$cpus $confinement" "$cache" "$cold_max_kib" "$work/failures" <<'PY'
import collections, math, statistics, sys
cache, cold_max_kib = sys.argv[4], int(sys.argv[5])
# The rounds counted: clean ones first (no other engine processes about, least steal).
by_round = collections.defaultdict(list)
for line in open(sys.argv[1]):
    mode, name, rnd, steal, busy, load, *rest = line.split()
    figures = dict(item.split("=", 1) for item in rest if "=" in item)
    by_round[int(rnd)].append((mode, name, float(steal), float(busy), float(load), figures))
def quality(runs):
    warm_engines = any(int(r[5].get("engine_kib", "0")) > cold_max_kib for r in runs)
    foreign = cache == "warm" and any(r[5].get("foreign", "1") != "0" for r in runs)
    return (foreign or warm_engines, max(r[2] for r in runs))
complete = [runs for runs in by_round.values() if all(r[5] for r in runs)]
failed = len(by_round) - len(complete)
chosen = sorted(complete, key=quality)[:int(sys.argv[2])]
rows = [r for runs in chosen for r in runs]
# A failed run's round does not count; each failed run is named with the observer's reason.
failures = open(sys.argv[6]).read().splitlines()
if failures:
    print(f"failed runs ({len(failures)}), with the observer's last words:")
    for failure in failures:
        print(f"  {failure}")
if not rows:  # what the runs that did not fail show, each program on its own
    rows = [r for runs in by_round.values() for r in runs if r[5]]
    print(f"bench_window: no complete round of {len(by_round)}: the figures below are the medians of the "
          f"{len(rows)} runs that did not fail, and no ratio has a spread")
    if not rows:
        sys.exit("bench_window: no run succeeded")

def values(key, name, mode=None, scale=1.0):
    return [float(r[5][key]) * scale for r in rows if r[1] == name and (mode is None or r[0] == mode)]
def med(key, name, mode=None, scale=1.0):
    found = values(key, name, mode, scale)
    return statistics.median(found) if found else math.nan

steals, busy, loads = [r[2] for r in rows], [r[3] for r in rows], [r[4] for r in rows]
foreign = sum(1 for r in rows if r[5].get("foreign") != "0")
counted = f"{len(chosen)} interleaved rounds" if chosen else "the runs that did not fail"
print(f"window start from a {cache} page cache, medians of {counted} of {len(by_round)} rounds run "
      f"({failed} with a failed run), on CPUs {sys.argv[3]}; in the counted runs: steal on those CPUs median "
      f"{statistics.median(steals):.1%}, max {max(steals):.1%}; all CPUs busy median {statistics.median(busy):.0%}; "
      f"load average median {statistics.median(loads):.1f}; {foreign} of {len(rows)} runs with other engine processes about")
if cache == "cold":
    kib = sorted(int(r[5].get("engine_kib", "-1")) for r in rows)
    print(f"  cold: engine libraries still resident after eviction (fincore): median {statistics.median(kib):.0f} KiB, "
          f"max {kib[-1]} KiB, over {rows[0][5].get('files', '?')} files evicted before each run (private copies: "
          f"other processes' pages are not shared)")
untitled = sum(1 for r in rows if r[5].get("title") != "Quillon")
if untitled:
    print(f"  warning: {untitled} counted runs showed a window not titled Quillon")
names = {"launcher": "TellvanLauncher", "bare": "bare WebKitGTK", "chromium": "Chromium --app"}
modes = {"plain": "no window manager", "wm": "openbox"}
for mode, title in modes.items():
    print(f" {title}:")
    for n, label in names.items():
        spread = sorted(values("painted_ms", n, mode)) or [math.nan]
        print(f"  {label:16} mapped {med('mapped_ms', n, mode):7.1f} ms   first frame {med('first_px_ms', n, mode):7.1f} ms"
              f"   painted {med('painted_ms', n, mode):7.1f} ms (min {spread[0]:.0f}, max {spread[-1]:.0f})"
              f"   CPU until painted {med('cpu_paint_ms', n, mode):7.1f} ms")
print(" memory after settling (both displays):")
for n, label in names.items():
    print(f"  {label:16} PSS {med('pss_kib', n, scale=1 / 1024):6.1f} MiB   distinct pages "
          f"{med('distinct_kib', n, scale=1 / 1024):6.1f} MiB   ({med('procs', n):.0f} processes)")

# Each ratio of medians, and beside it the spread of the same ratio taken within each round
# (the two runs of a round share its conditions): the quartiles of those per-round ratios.
def per_round(key, a, b, mode):
    found = []
    for runs in chosen:
        mine = {r[1]: float(r[5][key]) for r in runs if mode is None or r[0] == mode}
        if mode is None:  # memory: both displays' runs of the round
            pairs = [(float(x[5][key]), float(y[5][key])) for x in runs for y in runs
                     if x[1] == a and y[1] == b and x[0] == y[0]]
            found += [p / q for p, q in pairs]
        elif a in mine and b in mine:
            found.append(mine[a] / mine[b])
    return found
def ratio(label, key, a, b, mode=None, target=None):
    value = med(key, a, mode) / med(key, b, mode)
    rounds = per_round(key, a, b, mode)
    if len(rounds) >= 2:
        quartiles = statistics.quantiles(rounds, n=4)
        spread = f"per round: quartiles {quartiles[0]:.2f}-{quartiles[2]:.2f}"
    else:  # quartiles need two rounds
        spread = f"per round: {len(rounds)} round{'' if len(rounds) == 1 else 's'}, no quartiles"
    verdict = "" if target is None or math.isnan(value) else \
        f"   target <= {target:.2f}: {'ok' if value <= target else 'MISSED'}"
    print(f"  {label:54} {value:.3f}   ({spread}){verdict}")
print("ratios (Chromium shows the page as it was before; the bare host the launcher's own page):")
chromium_target = 0.95 if cache == "cold" else 0.85
ratio("painted, launcher / Chromium, openbox", "painted_ms", "launcher", "chromium", "wm", chromium_target)
ratio("painted, launcher / Chromium, no WM", "painted_ms", "launcher", "chromium", "plain", chromium_target)
ratio("painted, launcher / bare WebKitGTK, openbox", "painted_ms", "launcher", "bare", "wm", 1.0)
ratio("painted, launcher / bare WebKitGTK, no WM", "painted_ms", "launcher", "bare", "plain")
ratio("painted, bare WebKitGTK / Chromium, openbox", "painted_ms", "bare", "chromium", "wm")
ratio("painted, bare WebKitGTK / Chromium, no WM", "painted_ms", "bare", "chromium", "plain")
# The tree's CPU time until painted: on a busy machine steadier than the clock (the launcher's and
# the bare host's trees are the same engine's three processes; Chromium's are more).
ratio("CPU until painted, launcher / bare WebKitGTK, openbox", "cpu_paint_ms", "launcher", "bare", "wm")
ratio("CPU until painted, launcher / bare WebKitGTK, no WM", "cpu_paint_ms", "launcher", "bare", "plain")
ratio("distinct pages, launcher / Chromium", "distinct_kib", "launcher", "chromium", None, 0.62)
ratio("PSS, launcher / Chromium", "pss_kib", "launcher", "chromium", None, 0.57)
ratio("distinct pages, launcher / bare WebKitGTK", "distinct_kib", "launcher", "bare")

# Each counted round's own ratios of painted times, beside its load.
if not chosen:
    sys.exit(1)  # nothing was measured in the same conditions for all three programs
print("per round (painted: launcher / Chromium and launcher / bare host; load average at its first run):")
print("  round   load   /Chromium no WM  /Chromium openbox   /bare no WM   /bare openbox")
for rnd in sorted(r for r, runs in by_round.items() if runs in chosen):
    runs = by_round[rnd]
    t = {(r[0], r[1]): float(r[5]["painted_ms"]) for r in runs}
    cells = [t[(m, "launcher")] / t[(m, other)] for other in ("chromium", "bare") for m in ("plain", "wm")]
    print(f"  {rnd:5d} {runs[0][4]:6.1f}   " + "".join(f"{c:15.3f}" for c in cells))
PY

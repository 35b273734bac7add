#!/usr/bin/env bash
# The repetition start (marker absent: three lines, exit) against a bare Boost.Log program
# that configures the same file and console sinks and writes the same three lines.
# The two start in turns, pair after pair, so that both see the same machine (one batch of
# each, one after the other, gave ratios from 1.14 to 1.51 on a shared machine): the figures
# are the medians over the pairs and the ratio's quartiles over the pairs' own ratios, with
# the load average before and after.
#   PAIRS (300)  WARMUP (20 pairs, not counted)  CPUS (a taskset list; all when unset)
set -euo pipefail
: "${BUILD:?the release build directory}"
drive=$(mktemp -d)
trap 'rm -rf "$drive"' EXIT
mkdir -p "$drive/Quillon"
export TELLVANLAUNCHER_DRIVE_C="$drive" TELLVANLAUNCHER_HKLM="$drive/none.reg"
pinned=()
[ -n "${CPUS:-}" ] && pinned=(taskset -c "$CPUS")
"${pinned[@]}" python3 - "$BUILD/bin/TellvanLauncher" "$BUILD/bench/bare_boost_log" "${PAIRS:-300}" "${WARMUP:-20}" <<'PY'
import os, statistics, sys, time

launcher, bare, pairs, warmup = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
quiet = [(os.POSIX_SPAWN_OPEN, fd, os.devnull, os.O_WRONLY, 0) for fd in (1, 2)]

def start(program):
    begun = time.perf_counter_ns()
    pid = os.posix_spawn(program, [program], os.environ, file_actions=quiet)
    _, status = os.waitpid(pid, 0)
    took = (time.perf_counter_ns() - begun) / 1e6
    if status != 0:
        sys.exit(f"bench_startup: {program} ended with status {status}")
    return took

load_before = os.getloadavg()[0]
times = {launcher: [], bare: []}
for n in range(warmup + pairs):
    order = (launcher, bare) if n % 2 == 0 else (bare, launcher)  # neither always goes first
    took = {program: start(program) for program in order}
    if n >= warmup:
        for program in order:
            times[program].append(took[program])
ratios = [a / b for a, b in zip(times[launcher], times[bare])]
quartiles = statistics.quantiles(ratios, n=4)
print(f"repetition start, medians of {pairs} interleaved pairs (load average {load_before:.1f} before, "
      f"{os.getloadavg()[0]:.1f} after): TellvanLauncher {statistics.median(times[launcher]):.2f} ms, "
      f"bare Boost.Log {statistics.median(times[bare]):.2f} ms")
print(f"ratio {statistics.median(times[launcher]) / statistics.median(times[bare]):.3f} (per pair: median "
      f"{quartiles[1]:.3f}, quartiles {quartiles[0]:.2f}-{quartiles[2]:.2f}) (target <= 1.25)")
PY

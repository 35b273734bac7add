#!/usr/bin/env bash
# Builds the launcher and runs it on a demo drive C: (a temporary directory with the marker
# file in place). Options: --joined opts the demo user into the improvement program;
# anything else is passed to the launcher as its command line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="${TELLVANLAUNCHER_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target TellvanLauncher >/dev/null

joined=false
args=()
for arg in "$@"; do
  if [ "$arg" = "--joined" ]; then joined=true; else args+=("$arg"); fi
done

drive=$(mktemp -d /tmp/tellvan-demo-XXXXXX)
mkdir -p "$drive/Quillon"
: > "$drive/Quillon/LauncherNeverRan.flag"
hive="$drive/HKEY_LOCAL_MACHINE.reg"
if $joined; then
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Quillon]\r\n"joinedimprovementprogram"="true"\r\n' > "$hive"
fi
export TELLVANLAUNCHER_DRIVE_C="$drive" TELLVANLAUNCHER_HKLM="$hive"

echo "== demo drive C: is $drive (marker present); first start:"
"$build/bin/TellvanLauncher" "${args[@]}" || true
echo "== second start (the marker is gone now):"
"$build/bin/TellvanLauncher" "${args[@]}" || true
echo "== log files:"
ls -1 "$drive/Quillon/logs/"*.log

#!/usr/bin/env bash
# The Windows program's repetition start (marker absent: three lines, exit) under Wine, beside
# the Linux build's, for the record (no target), and the size of the .exe. The Windows build is
# made by scripts/build-windows.sh into WINDOWS_BUILD (default: BUILD/windows).
set -euo pipefail
: "${BUILD:?the release build directory}"
root=$(cd "$(dirname "$0")/../.." && pwd)
windows="${WINDOWS_BUILD:-$BUILD/windows}"
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
trap '/usr/lib/wine/wineserver64 -k 2>/dev/null || true; rm -rf "$work"' EXIT
exe=$(TELLVANLAUNCHER_WINDOWS_BUILD_DIR="$windows" "$root/scripts/build-windows.sh" 2>"$work/build.log") ||
  { cat "$work/build.log" >&2; exit 1; }
unset DISPLAY
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
/usr/lib/wine/wineserver64 -w
mkdir -p "$WINEPREFIX/drive_c/Quillon" "$work/drive/Quillon"
# The wineserver stays up between runs, as it does on a desktop where Wine programs run.
/usr/lib/wine/wineserver64 -p
export TELLVANLAUNCHER_DRIVE_C="$work/drive" TELLVANLAUNCHER_HKLM="$work/none.reg"
hyperfine -N --warmup 5 --runs 50 --export-json "$work/startup.json" \
  --command-name windows "/usr/lib/wine/wine $exe" --command-name linux "$BUILD/bin/TellvanLauncher" >/dev/null
python3 - "$work/startup.json" "$exe" <<'PY'
import json, os, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
windows, linux = results["windows"]["median"], results["linux"]["median"]
print(f"repetition start, median of 50: TellvanLauncher.exe under Wine {windows*1e3:.1f} ms, "
      f"Linux build {linux*1e3:.2f} ms (ratio {windows/linux:.1f}, for the record)")
print(f"TellvanLauncher.exe: {os.path.getsize(sys.argv[2]) / 1024:.0f} KiB, linked statically")
PY

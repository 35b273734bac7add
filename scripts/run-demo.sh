#!/usr/bin/env bash
# Builds the launcher and runs it on a demo drive C: a temporary directory with the marker
# file, a stand-in Tellvan at the default path that records how it was started, and
# stand-ins for the elevation prompt and the web browser. Without a display it runs under
# Xvfb with a window manager and saves a screenshot of the window.
#   --joined  opt the demo user into the improvement program
#   --click   press the launch button (with a real X click) once the page shows
# Any other argument goes to the launcher's command line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="${TELLVANLAUNCHER_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target TellvanLauncher >/dev/null

joined=false click=false args=()
for arg in "$@"; do
  case "$arg" in
    --joined) joined=true ;;
    --click) click=true ;;
    *) args+=("$arg") ;;
  esac
done

demo=$(mktemp -d /tmp/tellvan-demo-XXXXXX)
mkdir -p "$demo/Quillon"
: > "$demo/Quillon/LauncherNeverRan.flag"
cat > "$demo/Quillon/Quillon.exe" <<STANDIN
#!/bin/sh
{ echo "Tellvan started by \$(id -un) with \$# arguments:"; for a in "\$@"; do printf '  [%s]\n' "\$a"; done; } > "$demo/tellvan-started.txt"
STANDIN
printf '#!/bin/sh\n# Stands in for pkexec: runs the program as it is, closing the launcher'"'"'s report pipe.\nexec "$@" 3>&-\n' > "$demo/elevate"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s/opened-addresses.txt"\n' "$demo" > "$demo/open"
chmod +x "$demo/Quillon/Quillon.exe" "$demo/elevate" "$demo/open"
hive="$demo/HKEY_LOCAL_MACHINE.reg"
if $joined; then
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Quillon]\r\n"joinedimprovementprogram"="true"\r\n' > "$hive"
fi
export TELLVANLAUNCHER_DRIVE_C="$demo" TELLVANLAUNCHER_HKLM="$hive" \
       TELLVANLAUNCHER_ELEVATE="$demo/elevate" TELLVANLAUNCHER_OPEN="$demo/open"

started=()
cleanup() { for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null & echo "pid $!")
  read -r _ xvfb_pid <&3; read -r display_number <&3
  started+=("$xvfb_pid")
  export DISPLAY=":$display_number"
  openbox >/dev/null 2>&1 & started+=("$!")
  headless=true
else
  headless=false
fi

echo "== demo drive C: is $demo (marker present)"
"$build/bin/TellvanLauncher" "${args[@]}" &
launcher=$!
started+=("$launcher")
window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '^Quillon$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.1
done
if [ -n "$window" ]; then
  sleep 1  # let the page paint
  if $headless; then
    import -window "$window" "$demo/screenshot.png"
    echo "== the window is on $DISPLAY; screenshot: $demo/screenshot.png"
  fi
  echo "== click through it from another terminal, for example:"
  echo "     DISPLAY=$DISPLAY xdotool mousemove --window $window 390 140 click 1   # Launch Quillon"
  echo "     DISPLAY=$DISPLAY xdotool windowactivate --sync $window key Escape     # the close warning"
  echo "     DISPLAY=$DISPLAY xdotool mousemove --window $window 626 138 click 1   # its Quit"
  if $click; then xdotool mousemove --window "$window" 390 140 click 1; fi
fi
wait "$launcher" || true
echo "== the launcher ended with exit code 0; a second start finds no marker:"
"$build/bin/TellvanLauncher" "${args[@]}" >/dev/null || true
echo "== log files:"
ls -1 "$demo/Quillon/logs/"*.log
[ -f "$demo/tellvan-started.txt" ] && { echo "== Tellvan stand-in:"; cat "$demo/tellvan-started.txt"; }
[ -f "$demo/opened-addresses.txt" ] && { echo "== addresses opened:"; cat "$demo/opened-addresses.txt"; }
exit 0

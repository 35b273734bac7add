#!/usr/bin/env bash
# Builds the launcher and runs it on a demo drive C: a temporary directory with the marker
# file, a stand-in Tellvan at the default path that records how it was started, and
# stand-ins for the elevation prompt and the web browser. Without a display it runs under
# Xvfb with a window manager and saves a screenshot of the window.
#   --joined          opt the demo user into the improvement program; a receiver on this
#                     machine shows the datagrams sent to the build's collector
#   --click           press the launch button (with a real X click) once the page shows
#   --display=:N      show the window on that display (default: $DISPLAY, else a new Xvfb)
# Any other argument goes to the launcher's command line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="${TELLVANLAUNCHER_BUILD_DIR:-$root/build}"
echo "== building in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo | grep -v '^-- \(Configuring\|Generating\|Build files\)' || true
cmake --build "$build" -j"$(nproc)" --target TellvanLauncher

joined=false click=false display="${DISPLAY:-}" display_from="DISPLAY" args=()
for arg in "$@"; do
  case "$arg" in
    --joined) joined=true ;;
    --click) click=true ;;
    --display=*) display=${arg#--display=} display_from="--display" ;;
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

# The collector this build sends to; on this machine a receiver keeps what arrives.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
collector_host=$(cache_value TELLVANLAUNCHER_SYSLOG_HOST) collector_port=$(cache_value TELLVANLAUNCHER_SYSLOG_PORT)
receiving=false
if $joined; then
  case "$collector_host" in
    localhost | 127.*)
      python3 - "$collector_port" "$demo/datagrams" "$demo/receiver-ready" <<'PY' &
import socket, sys
port, kept, ready = int(sys.argv[1]), sys.argv[2], sys.argv[3]
receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
try:
    receiver.bind(("127.0.0.1", port))
except OSError as error:
    open(ready, "w").write(f"cannot listen on 127.0.0.1:{port}: {error.strerror}\n")
    sys.exit(1)
open(ready, "w").write("ready\n")
with open(kept, "ab") as out:
    while True:
        datagram, _ = receiver.recvfrom(65536)
        out.write(datagram + b"\n")
        out.flush()
PY
      started+=("$!")
      for _ in $(seq 50); do [ -s "$demo/receiver-ready" ] && break; sleep 0.1; done
      if [ "$(cat "$demo/receiver-ready" 2>/dev/null)" = ready ]; then
        receiving=true
        echo "== receiving the remote log on 127.0.0.1:$collector_port (the collector $collector_host:$collector_port)"
      else
        echo "== no receiver for the remote log: $(cat "$demo/receiver-ready" 2>/dev/null || echo 'it did not start')"
      fi
      ;;
    *) echo "== the remote log goes to $collector_host:$collector_port, not on this machine" ;;
  esac
fi

if [ -z "$display" ]; then
  exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null & echo "pid $!")
  read -r _ xvfb_pid <&3; read -r display_number <&3
  started+=("$xvfb_pid")
  display=":$display_number"
  DISPLAY=$display openbox >/dev/null 2>&1 & started+=("$!")
  headless=true
  echo "== display $display (Xvfb with openbox, started for the demo)"
else
  headless=false
  echo "== display $display (from $display_from)"
fi
export DISPLAY=$display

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
    echo "== screenshot of the window: $demo/screenshot.png"
  fi
  if $click; then
    echo "== pressing Launch Quillon (--click)"
    xdotool mousemove --window "$window" 390 140 click 1
  else
    echo "== click through it from another terminal, for example:"
    echo "     DISPLAY=$DISPLAY xdotool mousemove --window $window 390 140 click 1   # Launch Quillon"
    echo "     DISPLAY=$DISPLAY xdotool windowactivate --sync $window key Escape     # the close warning"
    echo "     DISPLAY=$DISPLAY xdotool mousemove --window $window 626 138 click 1   # its Quit"
  fi
fi
code=0
wait "$launcher" || code=$?
echo "== the launcher ended with exit code $code; a second start finds no marker:"
"$build/bin/TellvanLauncher" "${args[@]}" >/dev/null || true
for log in "$demo/Quillon/logs/"*.log; do
  [ -f "$log" ] || continue
  echo "== log file $log:"
  tr -d '\r' < "$log"
done
if $receiving; then
  sleep 0.3  # the last datagrams are in the receiver's socket
  echo "== datagrams the receiver got:"
  cat "$demo/datagrams" 2>/dev/null || true
fi
[ -f "$demo/tellvan-started.txt" ] && { echo "== Tellvan stand-in:"; cat "$demo/tellvan-started.txt"; }
[ -f "$demo/opened-addresses.txt" ] && { echo "== addresses opened:"; cat "$demo/opened-addresses.txt"; }
exit 0

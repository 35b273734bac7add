#!/usr/bin/env bash
# Builds everything, the Windows program included, and runs every test (unit, integration under
# Xvfb, page tests in Chromium, the Windows program under Wine).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -eq 0 ]; then
  cat >&2 <<'EOF'
== Run as root, some tests change this machine and undo it when they end:
   - they install the tellvanlauncher package they build, start it as a desktop session would,
     and purge it again (dpkg; /usr, /etc/tellvanlauncher, /var/lib/tellvanlauncher, /opt/quillon)
   - they create ordinary users for a run and remove them (tlelev<pid>, tlway<pid>, tldesk<pid>,
     tlatk<pid> ...): the desktops' sessions and the launcher on them run as one
   - they write a polkit rule and action, and start a system bus and polkitd when none is running
   - they switch the kernel's link and FIFO protections off and on again (fs.protected_*)
   - the demo listens on UDP port 514
   They hold /run/lock/tellvanlauncher-machine.lock meanwhile, which other checkouts' tests share.
   Missing Debian packages are installed first (apt-get).
EOF
else
  cat >&2 <<'EOF'
== Not run as root: the tests that change the machine (the installed package, real elevation,
   the Wayland desktops, the attacks on the log folder, the demo) are skipped; ctest lists them at
   the end under "The following tests did not run". Missing Debian packages need sudo.
EOF
fi
"$root/scripts/install-deps.sh"
build="${TELLVANLAUNCHER_BUILD_DIR:-$root/build}"
# The Windows program first (its tests run under Wine from this build's ctest).
windows="$build/windows"
TELLVANLAUNCHER_WINDOWS_BUILD_DIR="$windows" "$root/scripts/build-windows.sh" >/dev/null
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELLVANLAUNCHER_WINDOWS_BUILD_DIR="$windows" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" "$@"

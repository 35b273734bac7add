#!/usr/bin/env bash
# Installs the Debian packages listed in debian-packages.txt (or in the lists named as
# arguments) that are missing. Quick when everything is there: it asks apt only for what dpkg
# does not have. apt waits for other package runs on the machine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
missing=()
while read -r pkg command; do
  [ -n "$command" ] && command -v "$command" >/dev/null 2>&1 && continue
  # Pending triggers (another dpkg run is at work on the machine) leave a package installed.
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -Eq 'install ok (installed|triggers-pending|triggers-awaited)'; then
    missing+=("$pkg")
  fi
done < <(cat "${@:-$here/debian-packages.txt}" | grep -v -E '^\s*(#|$)')
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq -o DPkg::Lock::Timeout=600
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=600 "${missing[@]}" >&2
fi

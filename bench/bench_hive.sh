#!/usr/bin/env bash
# Registry hives of 2, 4, 8 and 16 MiB of blank lines (the opt-in on the last line): the
# repetition start's time and peak memory per size. Linear time keeps time per MiB flat;
# the peak stays under four times the file.
set -euo pipefail
: "${BUILD:?the release build directory}"
drive=$(mktemp -d)
trap 'rm -rf "$drive"' EXIT
mkdir -p "$drive/Quillon"
export TELLVANLAUNCHER_DRIVE_C="$drive"
launcher="$BUILD/bin/TellvanLauncher"
TELLVANLAUNCHER_HKLM="$drive/none.reg" /usr/bin/time -f %M -o "$drive/peak-0" "$launcher" >/dev/null
for mib in 2 4 8 16; do
  python3 - "$drive/hive-$mib.reg" "$mib" <<'PY'
import sys
head = b"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Quillon]\r\n"
tail = b'"joinedimprovementprogram"="false"\r\n'
size = int(sys.argv[2]) * 1024 * 1024
with open(sys.argv[1], "wb") as hive:
    hive.write(head + b"\r\n" * ((size - len(head) - len(tail)) // 2) + tail)
PY
  TELLVANLAUNCHER_HKLM="$drive/hive-$mib.reg" hyperfine -N --warmup 2 --runs 10 \
    --export-json "$drive/time-$mib.json" "$launcher" >/dev/null
  TELLVANLAUNCHER_HKLM="$drive/hive-$mib.reg" /usr/bin/time -f %M -o "$drive/peak-$mib" "$launcher" >/dev/null
done
python3 - "$drive" <<'PY'
import json, os, sys
drive = sys.argv[1]
rows = []
base = int(open(f"{drive}/peak-0").read().split()[-1]) * 1024
print(f"no hive: peak {base/2**20:.1f} MiB")
for mib in (2, 4, 8, 16):
    median = json.load(open(f"{drive}/time-{mib}.json"))["results"][0]["median"]
    peak = int(open(f"{drive}/peak-{mib}").read().split()[-1]) * 1024
    size = os.path.getsize(f"{drive}/hive-{mib}.reg")
    rows.append((mib, median, peak / size))
    print(f"hive {mib:2d} MiB: median {median*1e3:7.1f} ms, {median*1e3/mib:5.1f} ms per MiB, "
          f"peak {peak/size:.2f} x the file ({(peak-base)/size:.2f} x above no hive)")
print(f"time 16 MiB / 2 MiB: {rows[-1][1]/rows[0][1]:.2f} (linear: 8; target <= 10); "
      f"peak at 16 MiB {rows[-1][2]:.2f} x the file (target < 4)")
PY

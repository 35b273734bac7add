#!/usr/bin/env bash
# Registry hives of 2, 4, 8, 16 and 64 MiB of blank lines (the opt-in on the last line): the
# repetition start's time and peak memory per size. Linear time keeps time per MiB flat; the
# hive is read piece by piece, so the peak stays that of a run without a hive, whatever the size.
set -euo pipefail
: "${BUILD:?the release build directory}"
drive=$(mktemp -d)
trap 'rm -rf "$drive"' EXIT
mkdir -p "$drive/Quillon"
export TELLVANLAUNCHER_DRIVE_C="$drive"
launcher="$BUILD/bin/TellvanLauncher"
TELLVANLAUNCHER_HKLM="$drive/none.reg" /usr/bin/time -f %M -o "$drive/peak-0" "$launcher" >/dev/null
for mib in 2 4 8 16 64; do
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
import json, sys
drive = sys.argv[1]
rows = []
base = int(open(f"{drive}/peak-0").read().split()[-1]) * 1024
print(f"no hive: peak {base/2**20:.1f} MiB")
for mib in (2, 4, 8, 16, 64):
    median = json.load(open(f"{drive}/time-{mib}.json"))["results"][0]["median"]
    peak = int(open(f"{drive}/peak-{mib}").read().split()[-1]) * 1024
    rows.append((mib, median, peak - base))
    print(f"hive {mib:2d} MiB: median {median*1e3:7.1f} ms, {median*1e3/mib:5.1f} ms per MiB, "
          f"peak {(peak-base)/2**10:.0f} KiB above no hive")
print(f"time 64 MiB / 2 MiB: {rows[-1][1]/rows[0][1]:.2f} (linear: 32; target <= 40); "
      f"peak at 64 MiB {rows[-1][2]/2**20:.2f} MiB above no hive (target < 1)")
PY

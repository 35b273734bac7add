#!/usr/bin/env python3
"""Drops the named files from the page cache, as after a reboot, then tells how much of the
engine libraries among them is still resident (fincore): pages that another running process
maps stay in, and such a run is not cold.

    evict_files.py <list>    one path a line; prints engine_kib=<resident KiB> files=<count>
"""
import os
import re
import subprocess
import sys

# The engines' own big libraries: the figure that says whether a start is really cold.
ENGINE = re.compile(r"libwebkit2gtk|libjavascriptcoregtk|/chromium/chromium$|libgtk-3\.so|TellvanLauncher$|libtellvanlauncher-gtk")


def evict(path):
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError:
        return False
    try:
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        return True
    finally:
        os.close(fd)


def resident_kib(paths):
    if not paths:
        return 0
    out = subprocess.run(["fincore", "--bytes", "--noheadings", "--raw", "--output", "RES"] + paths,
                         check=True, capture_output=True, text=True).stdout
    return sum(int(line) for line in out.split()) // 1024


def main():
    paths = [line.rstrip("\n") for line in open(sys.argv[1]) if line.strip()]
    evicted = [p for p in paths if os.path.isfile(p) and evict(p)]
    engines = [p for p in evicted if ENGINE.search(p)]
    print(f"engine_kib={resident_kib(engines)} files={len(evicted)}")


if __name__ == "__main__":
    main()

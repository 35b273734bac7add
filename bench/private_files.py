#!/usr/bin/env python3
"""Runs a command in a mount namespace of its own in which each listed file is replaced by the
bench's private copy of it (bind mounts), then execs the command.

The page cache is kept per file: a library that another program on the machine maps (another
bench, a test's web view) cannot be evicted, so a cold start of the original is warm whenever
something else runs the same engine. A copy of the same bytes on the same disk is read by no one
else, and evict_files.py can drop it whatever else runs.

    private_files.py <copies root> <list> -- <command...>
    private_files.py --copy <copies root> <list>     makes the copies (once), written to the disk
"""
import ctypes
import os
import shutil
import sys

CLONE_NEWNS = 0x00020000
MS_BIND = 0x1000
MS_REC = 0x4000
MS_PRIVATE = 1 << 18

libc = ctypes.CDLL(None, use_errno=True)


def paths(listing):
    return [line.rstrip("\n") for line in open(listing) if line.strip()]


def copy(root, listing):
    for path in paths(listing):
        target = root + path
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(path, target)
    os.sync()  # written back, so that eviction can drop every page


def check(result, what):
    if result != 0:
        error = ctypes.get_errno()
        sys.exit(f"private_files: {what}: {os.strerror(error)}")


def run(root, listing, command):
    check(libc.unshare(CLONE_NEWNS), "unshare")
    check(libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None), "mount --make-rprivate /")
    for path in paths(listing):
        if os.path.isfile(root + path):
            check(libc.mount((root + path).encode(), path.encode(), None, MS_BIND, None), f"bind {path}")
    os.execvp(command[0], command)


def main():
    if sys.argv[1] == "--copy":
        copy(sys.argv[2], sys.argv[3])
    else:
        split = sys.argv.index("--")
        run(sys.argv[1], sys.argv[2], sys.argv[split + 1:])


if __name__ == "__main__":
    main()

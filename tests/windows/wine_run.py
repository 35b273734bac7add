#!/usr/bin/env python3
"""Runs one Windows program of the Windows build under Wine, the way every Wine test here does:
a fresh 32-bit prefix of its own (its drive_c is drive C:), an Xvfb of its own at 1920 x 1080,
and neither the Mono nor the Gecko installer (Wine's HTML engine is not packaged in Debian).

    wine_run.py PROGRAM.exe [ARGUMENT...]

Exits with the program's exit code; its output passes through."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from machine import end  # noqa: E402


def start_xvfb():
    """An Xvfb on a free display, and the display's name."""
    read, write = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
        pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as numbers:
        display = numbers.readline().strip()
    if not display:
        end(server)
        raise SystemExit("Xvfb did not start")
    return server, ":" + display


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    with tempfile.TemporaryDirectory(prefix="tellvan-wine-") as folder:
        server, display = start_xvfb()
        env = dict(os.environ, DISPLAY=display, WINEPREFIX=os.path.join(folder, "prefix"), WINEARCH="win32",
                   WINEDLLOVERRIDES="mscoree,mshtml=", WINEDEBUG="-all")
        try:
            subprocess.run(["wineboot", "-i"], env=env, check=True, timeout=600,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return subprocess.run(["wine", *sys.argv[1:]], env=env).returncode
        finally:
            # This prefix's own server and its programs, nothing of another prefix.
            subprocess.run(["wineserver", "-k"], env=env)
            end(server)


if __name__ == "__main__":
    sys.exit(main())

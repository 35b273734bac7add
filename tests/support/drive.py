"""Drive C: and runs of the real launcher on it: a temporary directory standing for drive C:, the
launcher run to its end on it, and what it left behind (log files, their records, the lines it writes)."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from support.product import VERSION

LAUNCHER = os.environ["LAUNCHER"]

START_LINE = "QuillonLauncher v." + VERSION + " starting on Windows version unknown through command [{}]"
PATH_LINE = "Tellvan path in args is detected at [{}]"
REPETITION_LINE = "QuillonLauncher was ran in repetition. Ignoring this launch and exiting now..."
# The launch: the Tellvan program, a blank, then the forwarded argument tail.
LAUNCH_LINE = "Exiting now... Just launched Tellvan through command line [{} {}]."

FILE_LINE = re.compile(rb"^\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6})\] (\w+) (.*)\r$", re.S)
LIBFAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


# A message's line feeds as the log file holds them: the C runtime's text mode writes each
# line feed as CR LF (shared with the Windows build's tests).
LINE_FEED_CASES = {
    "inside": ("one\ntwo", b"one\r\ntwo"),
    "at the end": ("end\n", b"end\r\n"),
    "two in a row": ("a\n\nb", b"a\r\n\r\nb"),
    "after a carriage return": ("cr\r\nlf", b"cr\r\r\nlf"),
}


def start_lines(command_line, tellvan_path=""):
    return [START_LINE.format(command_line), PATH_LINE.format(tellvan_path)]


def stdout_of(lines):
    return "".join(line + "\n" for line in lines).encode("latin-1")


class ProductLogs:
    """The log files in the product directory's logs folder (self.logs) and what they hold."""

    def log_files(self):
        return sorted(self.logs.glob("launcher-*.log")) if self.logs.is_dir() else []

    def file_records(self):
        """(time stamp, severity, message) of every line of every log file, in file-name order."""
        return [record for path in self.log_files() for record in read_records(path)]

    def file_messages(self):
        return [message for _, _, message in self.file_records()]


class DriveC(ProductLogs):
    """A temporary directory standing for drive C:, with the product directory in it."""

    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="drive-c-"))
        self.root.chmod(0o755)
        self.product = self.root / "Quillon"
        self.product.mkdir()
        self.product.chmod(0o755)
        self.marker = self.product / "LauncherNeverRan.flag"
        self.logs = self.product / "logs"
        self.hive = self.root / "HKEY_LOCAL_MACHINE.reg"

    def cleanup(self):
        subprocess.run(["chmod", "-R", "u+rwX", str(self.root)], check=False)
        shutil.rmtree(self.root, ignore_errors=True)

    def place_marker(self):
        self.marker.write_bytes(b"")

    def join_improvement_program(self, value="true"):
        self.hive.write_text(
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Quillon]\r\n"
            f'"joinedimprovementprogram"="{value}"\r\n')

    def env(self, base=None, **extra):
        """The launcher's environment on this drive: on `base` (a session's) when given, else on the
        runner's without its displays."""
        env = dict(base) if base is not None else {k: v for k, v in os.environ.items()
                                                   if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["TELLVANLAUNCHER_DRIVE_C"] = str(self.root)
        env["TELLVANLAUNCHER_HKLM"] = str(self.hive)
        env.update(extra)
        return env



def read_records(path):
    """(time stamp, severity, message) of each line of one log file."""
    data = path.read_bytes()
    assert data.endswith(b"\r\n") or data == b"", f"{path} does not end with CR LF"
    records = []
    for raw in data.split(b"\n")[:-1]:
        match = FILE_LINE.match(raw)
        assert match, f"malformed line in {path.name}: {raw[:120]!r}"
        records.append((match.group(1).decode(), match.group(2).decode(), match.group(3).decode("latin-1")))
    return records


def run_launcher(drive, args=(), binary=LAUNCHER, env=None, timeout=60, **popen):
    """The launcher started by its absolute path; its command line is then that path and args."""
    return subprocess.run([binary, *args], env=env or drive.env(), stdout=popen.pop("stdout", subprocess.PIPE),
                          stderr=popen.pop("stderr", subprocess.PIPE), timeout=timeout, **popen)


def in_private_mounts(script, *args):
    """A command that runs the shell script in a mount namespace of its own, where it may mount
    and unmount; an ordinary user gets one inside a user namespace, as root there."""
    return ["unshare", "--mount"] + ([] if os.geteuid() == 0 else ["--map-root-user"]) + ["sh", "-ec", script,
                                                                                           "sh", *args]


# Hides /proc, then runs the command in the folder given first: unmounted where the namespace
# may (root), covered with an empty file system where it was inherited locked (a user namespace).
WITHOUT_PROC = ('umount -l /proc 2>/dev/null || mount -t tmpfs none /proc; test ! -e /proc/self; '
                'cd "$1"; shift; exec "$@"')


def without_proc(folder, *command):
    """The command, started in folder, in a mount namespace where /proc cannot be read."""
    return in_private_mounts(WITHOUT_PROC, folder, *command)


def faketime_env(drive, timestamp, **extra):
    """The clock of the process frozen at a time ("2026-12-20 23:59:59")."""
    return drive.env(LD_PRELOAD=LIBFAKETIME, FAKETIME=timestamp, FAKETIME_DONT_FAKE_MONOTONIC="1", **extra)


class DriveTestCase(unittest.TestCase):
    def setUp(self):
        self.drive = DriveC()
        self.addCleanup(self.drive.cleanup)

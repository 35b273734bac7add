"""One run of the real launcher on a temporary drive C: with stand-ins for the elevation helper,
Tellvan and the web browser that record how they were started; its output and its complaints."""
import os
import re
import subprocess

from .drive import DriveC
from .ordinary_user import own, popen_as

LAUNCHER = os.environ["LAUNCHER"]
# GLib's format for a toolkit's warnings, criticals and errors, and GTK's messages.
WEB_PROCESS_ENDED = "The page's web process ended"
TOOLKIT_COMPLAINT = re.compile(r"(WARNING|CRITICAL|ERROR) \*\*|Gtk-Message")


def stand_in(path, body):
    path.write_text("#!/bin/sh\n" + body)
    path.chmod(0o755)


def toolkit_complaints(text):
    return [line for line in text.splitlines() if TOOLKIT_COMPLAINT.search(line)]


class LauncherRun:
    """The drive, the stand-ins and the launcher process; run as `user` when one is given."""

    def __init__(self, user=None):
        self.user = user
        self.drive = DriveC()
        self.drive.place_marker()
        root = self.drive.root
        self.elevate_record = root / "elevate-record"
        self.tellvan_record = root / "tellvan-record"
        self.opener_record = root / "opener-record"
        # The elevation helper's stand-in records its arguments, then runs the program as it is.
        stand_in(root / "elevate", self.recording(self.elevate_record) + 'exec "$@"\n')
        stand_in(self.drive.product / "Quillon.exe", self.recording(self.tellvan_record, with_user=True))
        stand_in(root / "open", f'printf "%s" "$1" > "{self.opener_record}"\n')
        own(user, root)
        self.process = None
        self.stderr_path = root / "stderr"

    @staticmethod
    def recording(record, with_user=False):
        """Shell lines that write the arguments (NUL-separated) and maybe the user, then rename."""
        user = " id -un;" if with_user else ""
        return (f'{{ for a in "$@"; do printf "%s\\0" "$a"; done;{user} }} > "{record}.tmp"\n'
                f'mv "{record}.tmp" "{record}"\n')

    def env(self, base):
        return self.drive.env(base, TELLVANLAUNCHER_ELEVATE=str(self.drive.root / "elevate"),
                              TELLVANLAUNCHER_OPEN=str(self.drive.root / "open"))

    def start(self, base_env, args=()):
        self.stderr = open(self.stderr_path, "wb")
        options = dict(cwd=self.drive.root, stdout=subprocess.PIPE, stderr=self.stderr)
        argv = [LAUNCHER, *args]
        self.process = popen_as(self.user, argv, self.env(base_env), **options)
        return self.process

    def stop(self):
        if self.process is not None:
            if self.process.poll() is None:
                self.process.kill()
            self.process.wait(timeout=30)
            self.process.stdout.close()
            self.stderr.close()
        self.drive.cleanup()

    def ended(self):
        """The exit code is 0; the standard output's lines."""
        assert self.process.wait(timeout=30) == 0
        return self.process.stdout.read().decode("latin-1").splitlines()

    def describe(self):
        """The process's state and its standard error so far, for a failure's message."""
        self.stderr.flush()
        return f"exit {self.process.poll()}, standard error: {self.stderr_path.read_text(errors='replace')[-2000:]!r}"

    def web_process_crashed(self):
        return any(WEB_PROCESS_ENDED in message for message in self.drive.file_messages())

    def complaints(self):
        self.stderr.flush()
        return toolkit_complaints(self.stderr_path.read_text(errors="replace"))

    def logged_errors(self):
        """Lines of the log file at error or warning severity."""
        return [f"{severity} {message}" for _, severity, message in self.drive.file_records()
                if severity in ("error", "warning", "fatal")]

    @staticmethod
    def read_record(path):
        return path.read_text().split("\0")

    def tellvan_started_with(self):
        *args, user = self.read_record(self.tellvan_record)
        return args, user.strip()

    def elevation_asked_with(self):
        return self.read_record(self.elevate_record)[:-1]

"""What one user can do to another user's run (and to root's) through the shared product
directory, laid out as the package lays it out (drive C: root's 0755, the product directory
root's 0777, logs root's 1777), with the kernel's protections of sticky folders
(fs.protected_symlinks, _regular, _fifos) off and on. An attacker and a victim are ordinary
users made for the test; the clock is frozen, so the attacker knows the victim's next log name.
The users, the kernel settings and the machine lock are undone and released at the end."""
import os
import pwd
import shutil
import signal
import stat
import subprocess
import tempfile
import unittest
from pathlib import Path

from support.drive import LAUNCHER, LIBFAKETIME, REPETITION_LINE, DriveC, read_records, start_lines
from support.machine import MachineLock, end, needs_root

NOW = "2026-12-20 12:00:00"
NAME = "launcher-2026-12-20_12-00-00.log"
SECOND_NAME = "launcher-2026-12-20_12-00-00-2.log"
PROTECTIONS = [Path(f"/proc/sys/fs/protected_{kind}") for kind in ("symlinks", "regular", "fifos")]
FAILED = "The log file could not be written: "
# Holds a FIFO open for reading without waiting for a writer; says how much came once told.
READER = """
import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK)
print("reading", flush=True)
sys.stdin.readline()
got = 0
try:
    while chunk := os.read(fd, 65536):
        got += len(chunk)
except BlockingIOError:
    pass
print(f"{got} bytes", flush=True)
"""


def useradd(name):
    subprocess.run(["useradd", "--create-home", "--shell", "/bin/sh", name], check=True)
    return pwd.getpwnam(name)


class User:
    def __init__(self, name):
        self.name = name
        self.entry = useradd(name)
        self.uid, self.home = self.entry.pw_uid, Path(self.entry.pw_dir)

    def run(self, command, **options):
        return subprocess.run(command, user=self.uid, group=self.entry.pw_gid, extra_groups=[], **options)

    def popen(self, command, **options):
        return subprocess.Popen(command, user=self.uid, group=self.entry.pw_gid, extra_groups=[], **options)

    def sh(self, script, *args):
        """A shell script run as this user; fails the test when it fails."""
        done = self.run(["sh", "-ec", script, "sh", *map(str, args)], capture_output=True, text=True, cwd="/")
        assert done.returncode == 0, f"as {self.name}: {script}: {done.stderr}"

    def remove(self):
        """The user, and any process of theirs left over (only this test runs as them)."""
        for entry in Path("/proc").iterdir():
            try:
                if entry.name.isdigit() and entry.stat().st_uid == self.uid:
                    os.kill(int(entry.name), signal.SIGKILL)
            except (FileNotFoundError, ProcessLookupError):
                pass
        subprocess.run(["userdel", "--remove", self.name], check=False, stderr=subprocess.DEVNULL)


@needs_root("make users and set the kernel's protections")
class AttacksOnTheLog(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        lock = MachineLock()
        cls.addClassCleanup(lock.release)
        saved = {path: path.read_text() for path in PROTECTIONS}
        cls.addClassCleanup(lambda: [path.write_text(value) for path, value in saved.items()])
        cls.attacker, cls.victim = User(f"tlatk{os.getpid()}"), User(f"tlvic{os.getpid()}")
        cls.addClassCleanup(cls.attacker.remove)
        cls.addClassCleanup(cls.victim.remove)
        # The program where every user may run it.
        cls.bin = Path(tempfile.mkdtemp(prefix="tl-attacks-bin-"))
        cls.addClassCleanup(shutil.rmtree, cls.bin, ignore_errors=True)
        cls.bin.chmod(0o755)
        cls.launcher = cls.bin / "TellvanLauncher"
        shutil.copy2(LAUNCHER, cls.launcher)
        cls.launcher.chmod(0o755)

    def for_each_protection(self, attack):
        """Runs the attack on a fresh drive, with the kernel's protections off and then on."""
        for value in ("0", "1"):
            for path in PROTECTIONS:
                path.write_text(value)
            with self.subTest(protections=value):
                drive = self.packaged_drive()
                attack(drive)

    def packaged_drive(self):
        drive = DriveC()
        self.addCleanup(drive.cleanup)
        drive.product.chmod(0o777)
        drive.logs.mkdir()
        drive.logs.chmod(0o1777)
        # What the victim owns outside the product directory, and what root does.
        self.victims_file = self.victim.home / "notes"
        self.victims_file.write_text("the victim's own\n")
        os.chown(self.victims_file, self.victim.uid, self.victim.uid)
        root_only = Path(tempfile.mkdtemp(prefix="tl-attacks-root-"))
        self.addCleanup(shutil.rmtree, root_only, ignore_errors=True)
        self.roots_file = root_only / "config"
        self.roots_file.write_text("root's own\n")
        self.attackers_folder = Path(tempfile.mkdtemp(prefix="tl-attacks-attacker-"))
        self.addCleanup(shutil.rmtree, self.attackers_folder, ignore_errors=True)
        os.chown(self.attackers_folder, self.attacker.uid, self.attacker.uid)
        self.attackers_folder.chmod(0o777)
        return drive

    def start(self, drive, user=None, umask=0o022):
        """A repetition run (no marker) as the user (root when None) at the frozen time; it must not hang."""
        env = drive.env(LD_PRELOAD=LIBFAKETIME, FAKETIME=NOW, FAKETIME_DONT_FAKE_MONOTONIC="1", PATH="/usr/bin:/bin")
        runner = user.run if user else subprocess.run
        try:
            done = runner([str(self.launcher)], env=env, cwd="/", umask=umask, capture_output=True, timeout=30)
        except subprocess.TimeoutExpired:
            self.fail("the run hung")
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.decode("latin-1").splitlines()

    def assert_refused_with(self, lines, reason):
        """The run went on without a file: every line on standard output, and after the first, which met
        the failure, one line that says why."""
        expected = start_lines(str(self.launcher)) + [REPETITION_LINE]
        self.assertEqual(lines, expected[:1] + [FAILED + reason] + expected[1:])

    def assert_untouched(self, drive, user=None):
        """Nothing outside the run's own log changed: the targets, and what the attacker holds."""
        self.assertEqual(self.victims_file.read_text(), "the victim's own\n")
        self.assertEqual(self.roots_file.read_text(), "root's own\n")
        uid = user.uid if user else 0
        folders = [self.attackers_folder, drive.logs, drive.product / "logs.moved"]
        written = [p for folder in folders if folder.is_dir() and not folder.is_symlink() for p in folder.iterdir()
                   if not p.is_symlink() and p.stat().st_uid == uid]
        self.assertEqual(written, [], "the run left a file where it should not")

    # ---- links and FIFOs at the victim's next name, in the real logs folder

    def test_a_link_at_the_next_name_is_never_followed(self):
        def attack(drive):
            for runner, target in ((self.victim, self.victims_file), (None, self.roots_file)):
                link = drive.logs / NAME
                self.attacker.sh('ln -sfn "$1" "$2"', target, link)
                lines = self.start(drive, runner)
                self.assert_untouched(drive, runner)
                self.assert_refused_with(lines, f"{link} is a link")
                link.unlink()
        self.for_each_protection(attack)

    def test_a_fifo_at_the_next_name_neither_blocks_nor_is_written(self):
        def attack(drive):
            fifo = drive.logs / NAME
            self.attacker.sh('mkfifo -m 0666 "$1"', fifo)
            self.assert_refused_with(self.start(drive, self.victim), f"{fifo} is a FIFO")
            # With the attacker reading, nothing reaches them either.
            reader = self.attacker.popen(["python3", "-c", READER, str(fifo)], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, text=True)
            self.addCleanup(end, reader)
            self.assertEqual(reader.stdout.readline(), "reading\n")
            lines = self.start(drive, self.victim)
            self.assertEqual(reader.communicate("done\n", timeout=30)[0], "0 bytes\n")
            self.assert_refused_with(lines, f"{fifo} is a FIFO")
        self.for_each_protection(attack)

    # ---- the logs folder swapped for one of the attacker's

    def test_a_folder_of_the_attackers_in_place_of_logs_is_refused(self):
        def attack(drive):
            self.attacker.sh('mv "$1" "$1.moved"; mkdir -m 0777 "$1"; ln -s "$2" "$1/$3"', drive.logs,
                             self.victims_file, NAME)
            for runner in (self.victim, None):
                lines = self.start(drive, runner)
                self.assert_untouched(drive, runner)
                self.assert_refused_with(lines, f"the logs folder {drive.logs} belongs to another user "
                                                f"(uid {self.attacker.uid})")
            self.assertEqual(sorted(p.name for p in drive.logs.iterdir()), [NAME])
        self.for_each_protection(attack)

    def test_a_link_to_a_folder_of_the_attackers_in_place_of_logs_is_refused(self):
        def attack(drive):
            self.attacker.sh('mv "$1" "$1.moved"; ln -s "$2" "$1"; ln -s "$3" "$2/$4"', drive.logs,
                             self.attackers_folder, self.roots_file, NAME)
            for runner in (self.victim, None):
                lines = self.start(drive, runner)
                self.assert_untouched(drive, runner)
                self.assert_refused_with(lines, f"the logs folder {drive.logs} is a link")
        self.for_each_protection(attack)

    # ---- what the victim's own log is open to

    def test_under_umask_000_the_log_is_not_writable_by_others(self):
        def attack(drive):
            lines = self.start(drive, self.victim, umask=0)
            self.assertEqual(lines, start_lines(str(self.launcher)) + [REPETITION_LINE])
            log = drive.logs / NAME
            self.assertEqual((log.stat().st_uid, stat.S_IMODE(log.stat().st_mode)), (self.victim.uid, 0o644))
            refused = self.attacker.run(["sh", "-c", 'echo planted >> "$0"', str(log)], capture_output=True)
            self.assertNotEqual(refused.returncode, 0)
            self.assertNotIn("planted", log.read_text(encoding="latin-1"))
        self.for_each_protection(attack)

    def test_two_users_in_the_same_second_both_keep_their_log(self):
        def attack(drive):
            for runner in (self.attacker, self.victim):
                self.assertEqual(self.start(drive, runner), start_lines(str(self.launcher)) + [REPETITION_LINE])
            first, second = drive.logs / NAME, drive.logs / SECOND_NAME
            self.assertEqual((first.stat().st_uid, second.stat().st_uid), (self.attacker.uid, self.victim.uid))
            for log in (first, second):
                self.assertEqual([message for _, _, message in read_records(log)],
                                 start_lines(str(self.launcher)) + [REPETITION_LINE])
        self.for_each_protection(attack)


if __name__ == "__main__":
    unittest.main()

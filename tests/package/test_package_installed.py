"""The Debian package installed into this machine, started as a desktop session starts it, purged.

The steps build on each other (install, first login, later logins, the permission promises,
remove, purge), so they run in one test in that order; whatever happens, the class clean-up
purges the package, removes the test users and /opt/quillon, and releases the machine lock.
"""
import grp
import json
import os
import pwd
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from support.machine import MachineLock, needs_root
from support.product import BELOW_NAVBAR, BRAND_RED
from support.x_session import XSession

WORK = Path(os.environ["PACKAGE_WORK"])
SCREENSHOTS = Path(os.environ.get("SCREENSHOTS", "screenshots"))
PACKAGE = "tellvanlauncher"
USERS = ("tlpkg_first", "tlpkg_later")

PROGRAM = Path("/usr/bin/TellvanLauncher")
TELLVAN = Path("/opt/quillon/Tellvan")
DRIVE_C = Path("/var/lib/tellvanlauncher")
PRODUCT = DRIVE_C / "Quillon"
LOGS = PRODUCT / "logs"
MARKER = PRODUCT / "LauncherNeverRan.flag"
MOVED_ASIDE = DRIVE_C / "moved-aside"  # where the maintainer scripts put what users planted
AUTOSTART = Path("/etc/xdg/autostart/tellvanlauncher.desktop")
POLKIT_ACTION = Path("/usr/share/polkit-1/actions/com.quillon.tellvan.run.policy")
MENU_ENTRY = Path("/usr/share/applications/tellvanlauncher.desktop")
EXEC_LINE = f"{PROGRAM} /TELLVANPATH {TELLVAN}"
REPETITION_LINE = "QuillonLauncher was ran in repetition. Ignoring this launch and exiting now..."
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
# Tellvan's stand-in at the package's Tellvan path: it records its arguments and user.
TELLVAN_STAND_IN = ('#!/bin/sh\n# Stand-in of the package test.\n'
                    '{ for a in "$@"; do printf "%s\\0" "$a"; done; id -un; } > "$TELLVAN_RECORD"\n')


def multiarch():
    return subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True, text=True,
                          check=True).stdout.strip()


def run(*command, **options):
    return subprocess.run([str(part) for part in command], capture_output=True, text=True, **options)


def apt_get(*arguments):
    """apt-get, waiting for another apt or dpkg on this machine to finish first."""
    return run("apt-get", "-y", "-o", "DPkg::Lock::Timeout=600", *arguments,
               env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def as_user(user, code):
    """Runs Python code as an ordinary user; the code prints one JSON value, which is returned."""
    done = subprocess.run(["/usr/bin/python3", "-c", code], user=user, group=user, extra_groups=[],
                          env={"PATH": "/usr/bin:/bin", "HOME": pwd.getpwnam(user).pw_dir},
                          capture_output=True, text=True, timeout=60, cwd="/")
    if done.returncode != 0:
        raise AssertionError(f"as {user}: {done.stderr}")
    return json.loads(done.stdout)


# What an ordinary user's attempts end with: "done" or the errno name.
ATTEMPTS = """
import errno, json, os, sys
def attempt(action):
    try:
        action()
        return "done"
    except OSError as e:
        return errno.errorcode[e.errno]
def append(path):
    with open(path, "ab") as f:
        f.write(b"changed")
"""


def desktop_entry(path):
    fields = {}
    for line in path.read_text().splitlines():
        key, sep, value = line.partition("=")
        if sep:
            fields[key] = value
    return fields


def owner_mode(path):
    st = os.lstat(path)
    return pwd.getpwuid(st.st_uid).pw_name, grp.getgrgid(st.st_gid).gr_name, stat.S_IMODE(st.st_mode)


def log_files():
    return sorted(LOGS.glob("launcher-*.log"))


def messages(log):
    return [line.split(" ", 3)[-1] for line in log.read_text(encoding="latin-1").splitlines()]


def launchers_of(user):
    """The user's running launchers (the session may keep other processes of the user alive)."""
    running = []
    for pid in processes_of(user):
        try:
            if os.readlink(f"/proc/{pid}/exe") == str(PROGRAM):
                running.append(pid)
        except OSError:
            pass
    return running


def processes_of(user):
    uid = pwd.getpwnam(user).pw_uid
    pids = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if entry.stat().st_uid == uid:
                    pids.append(int(entry.name))
            except FileNotFoundError:
                pass
    return pids


@needs_root("install and purge the package and create users")
class InstalledPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        debs = sorted(WORK.glob("build/tellvanlauncher_*.deb"))
        if len(debs) != 1:
            raise AssertionError(f"expected the one package built by package.offline_build in {WORK}/build: {debs}")
        cls.deb = debs[0]
        waited = time.monotonic()
        cls.lock = MachineLock()
        print(f"machine lock taken after {time.monotonic() - waited:.0f} s", file=sys.stderr)
        cls.addClassCleanup(cls.release_machine)
        cls.scratch = Path(tempfile.mkdtemp(prefix="tlpkg-"))
        cls.scratch.chmod(0o777)  # the users' stand-ins write their records here
        cls.remove_leftovers()
        if TELLVAN.parent.exists():
            raise AssertionError(f"{TELLVAN.parent} exists: this test puts its own Tellvan there and would not")
        for user in USERS:
            run("useradd", "--create-home", "--shell", "/bin/sh", user, check=True)
        cls.x = XSession()

    @classmethod
    def release_machine(cls):
        if hasattr(cls, "x"):
            cls.x.close()
        cls.remove_leftovers()
        if hasattr(cls, "scratch"):
            shutil.rmtree(cls.scratch, ignore_errors=True)
        cls.lock.release()

    @classmethod
    def remove_leftovers(cls):
        """The test users (and every process of theirs: only this test runs as them) and the package."""
        for user in USERS:
            try:
                pwd.getpwnam(user)
            except KeyError:
                continue
            for pid in processes_of(user):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            deadline = time.monotonic() + 10
            while processes_of(user) and time.monotonic() < deadline:
                time.sleep(0.1)
            deleted = run("userdel", "--remove", user)
            if deleted.returncode != 0:
                print(f"deleting {user} failed: {deleted.stderr}", file=sys.stderr)
        if run("dpkg-query", "-W", "-f=${db:Status-Status}", PACKAGE).stdout.strip() not in ("", "not-installed"):
            purged = apt_get("purge", PACKAGE)
            if purged.returncode != 0:
                print(f"purging the package failed: {purged.stdout}{purged.stderr}", file=sys.stderr)
        # The stand-in Tellvan, only if the folder holds nothing else.
        if TELLVAN.parent.is_dir() and [p.name for p in TELLVAN.parent.iterdir()] == [TELLVAN.name] \
                and TELLVAN.read_text() == TELLVAN_STAND_IN:
            shutil.rmtree(TELLVAN.parent)

    # ---- the steps, in order

    def test_install_first_login_later_logins_permissions_remove_purge(self):
        listed, existed_before = self.install()
        self.check_files(listed)
        self.check_product_directory()
        self.check_desktop_entries()
        planted = self.plant_default_tellvan()
        self.first_login()
        self.assertFalse(planted.exists(), "the Tellvan planted in the product directory was started")
        self.later_login()
        self.check_elevated_program_is_roots_alone()
        self.check_log_files_are_their_users_alone()
        self.reinstall_removes_entries_that_are_no_log_file_and_the_planted_quillon_exe()
        self.reinstall_moves_aside_a_planted_logs()
        self.remove_keeps_logs()
        self.purge_leaves_nothing(listed, existed_before)

    def install(self):
        in_package = [line.split()[-1].lstrip(".").rstrip("/") or "/" for line in
                      run("dpkg-deb", "--contents", self.deb, check=True).stdout.splitlines()]
        existed_before = {path for path in in_package if os.path.lexists(path)}
        installed = apt_get("install", "--no-install-recommends", self.deb.resolve())
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        listed = run("dpkg", "-L", PACKAGE, check=True).stdout.split()
        self.assertEqual(set(listed) - {"/."}, set(in_package) - {"/"})
        return listed, existed_before

    def check_files(self, listed):
        """Every file and folder the package installs, with its owner and mode."""
        module = Path(f"/usr/lib/{multiarch()}/tellvanlauncher/libtellvanlauncher-gtk.so")
        expected = {
            PROGRAM: 0o755,
            module: 0o644,
            module.with_name(module.name + ".files"): 0o644,  # what loading it maps, for the read-ahead
            MENU_ENTRY: 0o644,
            AUTOSTART: 0o644,
            POLKIT_ACTION: 0o644,
            Path("/usr/share/doc/tellvanlauncher/copyright"): 0o644,
            Path("/usr/share/doc/tellvanlauncher/changelog.gz"): 0o644,
            Path("/usr/share/man/man1/TellvanLauncher.1.gz"): 0o644,
            Path("/usr/share/icons/hicolor/scalable/apps/tellvanlauncher.svg"): 0o644,
            **{Path(f"/usr/share/icons/hicolor/{n}x{n}/apps/tellvanlauncher.png"): 0o644 for n in ICON_SIZES},
        }
        self.assertEqual({Path(p) for p in listed if os.path.isfile(p)}, set(expected))
        for path, mode in expected.items():
            self.assertEqual(owner_mode(path), ("root", "root", mode), path)
        for path in listed:
            if os.path.isdir(path) and not os.path.islink(path):
                self.assertEqual(owner_mode(path), ("root", "root", 0o755), path)
        for size in ICON_SIZES:
            picture = f"/usr/share/icons/hicolor/{size}x{size}/apps/tellvanlauncher.png"
            self.assertEqual(run("identify", "-format", "%w %h", picture).stdout, f"{size} {size}")
        copyright_text = Path("/usr/share/doc/tellvanlauncher/copyright").read_text()
        self.assertTrue(copyright_text.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        for library in ("jQuery Foundation", "Twitter, Inc", "Google, Inc", "Material Design Authors",
                        "Poppins Project Authors", "SIL OPEN FONT LICENSE Version 1.1",
                        "/usr/share/common-licenses/Apache-2.0", "Creative Commons Attribution"):
            self.assertIn(library, copyright_text)

    def check_product_directory(self):
        self.assertEqual(owner_mode(DRIVE_C), ("root", "root", 0o755))
        self.assertEqual(owner_mode(PRODUCT), ("root", "root", 0o777))
        self.assertEqual(owner_mode(LOGS), ("root", "root", 0o1777))
        self.assertEqual(owner_mode(MARKER), ("root", "root", 0o644))
        self.assertEqual(MARKER.read_bytes(), b"")
        self.assertEqual(sorted(p.name for p in PRODUCT.iterdir()), ["LauncherNeverRan.flag", "logs"])

    def check_desktop_entries(self):
        for entry in (MENU_ENTRY, AUTOSTART):
            validated = run("desktop-file-validate", entry)
            self.assertEqual((validated.returncode, validated.stdout), (0, ""), entry)
            fields = desktop_entry(entry)
            self.assertEqual(fields["Exec"], EXEC_LINE, entry)
            self.assertEqual(fields["TryExec"], str(PROGRAM), entry)
            self.assertEqual(fields["Icon"], "tellvanlauncher", entry)

    def plant_default_tellvan(self):
        """Tellvan's stand-ins: the real path (root's), and one a user plants at the product's default."""
        TELLVAN.parent.mkdir(mode=0o755)
        record = self.scratch / "tellvan-record"
        TELLVAN.write_text(TELLVAN_STAND_IN)
        TELLVAN.chmod(0o755)
        planted = self.scratch / "planted-tellvan-ran"
        done = as_user(USERS[1], ATTEMPTS + f"""
def plant():
    with open({str(PRODUCT / 'Quillon.exe')!r}, "w") as f:
        f.write("#!/bin/sh\\ntouch {planted}\\n")
    os.chmod({str(PRODUCT / 'Quillon.exe')!r}, 0o755)
print(json.dumps(attempt(plant)))
""")
        self.assertEqual(done, "done")  # the product directory is writable by all: planting works
        return planted

    def start_as_session(self, user):
        """Starts the launcher from the autostart entry with gio, as the user's session does."""
        self.record = self.scratch / "tellvan-record"
        elevate = self.scratch / "elevate"
        elevate.write_text('#!/bin/sh\n# Stands in for pkexec: runs the program as it is.\nexec "$@"\n')
        elevate.chmod(0o755)
        env = {"PATH": "/usr/bin:/bin", "HOME": pwd.getpwnam(user).pw_dir, "USER": user, "LOGNAME": user,
               "DISPLAY": self.x.display, "TELLVANLAUNCHER_ELEVATE": str(elevate),
               "TELLVAN_RECORD": str(self.record)}
        # gio ends once the launcher is started; the launcher keeps the descriptors it was given.
        with tempfile.TemporaryFile("w+") as errors:
            launched = subprocess.run(["gio", "launch", str(AUTOSTART)], user=user, group=user, extra_groups=[],
                                      env=env, cwd="/", umask=0o022, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=errors, timeout=60)
            errors.seek(0)
            self.assertEqual(launched.returncode, 0, errors.read())

    def first_login(self):
        user = USERS[0]
        self.start_as_session(user)
        window = self.x.find_window("Quillon")
        # The desktop matches a window to its entry by the window's class.
        wm_class = run("xprop", "-display", self.x.display, "-id", str(window), "WM_CLASS").stdout
        self.assertIn(f'"{desktop_entry(AUTOSTART)["StartupWMClass"]}"', wm_class)
        picture_path = SCREENSHOTS / "package-first-login.png"
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        button = self.x.wait_for(
            lambda: self.x.screenshot(window, picture_path).centre_of_colour(BRAND_RED, BELOW_NAVBAR),
            "the brand-red launch button")
        self.assertFalse(MARKER.exists())
        self.x.click(window, *button)
        self.x.wait_for(self.record.exists, "Tellvan's record")
        self.x.wait_for(lambda: not launchers_of(user), "the launcher's end")
        *args, started_by = self.record.read_text().split("\0")
        self.assertEqual((args, started_by.strip()), (["/TELLVANPATH", str(TELLVAN)], user))
        [log] = log_files()
        self.assertEqual(owner_mode(log)[0], user)
        lines = messages(log)
        self.assertIn(f"through command [{EXEC_LINE}]", lines[0])
        self.assertEqual(lines[1], f"Tellvan path in args is detected at [{TELLVAN}]")
        self.assertIn(f"Exiting now... Just launched Tellvan through command line [{TELLVAN}  /TELLVANPATH {TELLVAN}].",
                      lines)
        self.record.unlink()

    def later_login(self):
        user = USERS[1]
        before = set(log_files())
        self.start_as_session(user)
        self.x.wait_for(lambda: set(log_files()) - before and not launchers_of(user), "the launcher's log and end")
        [log] = set(log_files()) - before
        self.assertEqual(owner_mode(log)[0], user)
        self.assertEqual(messages(log)[2:], [REPETITION_LINE])
        self.assertFalse(self.record.exists())

    def check_elevated_program_is_roots_alone(self):
        # Every folder from / down to Tellvan, and Tellvan itself, is root's and written by root only.
        for path in [TELLVAN, *TELLVAN.parents]:
            uid, mode = os.lstat(path).st_uid, stat.S_IMODE(os.lstat(path).st_mode)
            self.assertEqual((uid, mode & 0o022), (0, 0), path)
        self.assertIn(f'<annotate key="org.freedesktop.policykit.exec.path">{TELLVAN}</annotate>',
                      POLKIT_ACTION.read_text())
        for user in USERS:
            outcome = as_user(user, ATTEMPTS + f"""
tellvan = {str(TELLVAN)!r}
print(json.dumps({{
    "change": attempt(lambda: append(tellvan)),
    "move away": attempt(lambda: os.rename(tellvan, tellvan + ".old")),
    "delete": attempt(lambda: os.unlink(tellvan)),
    "add beside": attempt(lambda: open(tellvan + ".new", "x").close()),
    "change mode": attempt(lambda: os.chmod(tellvan, 0o777)),
}}))
""")
            self.assertEqual(outcome, {"change": "EACCES", "move away": "EACCES", "delete": "EACCES",
                                       "add beside": "EACCES", "change mode": "EPERM"}, user)

    def check_log_files_are_their_users_alone(self):
        logs = {owner_mode(log)[0]: log for log in log_files()}
        self.assertEqual(set(logs), set(USERS))
        for user, other in (USERS, reversed(USERS)):
            theirs, mine = str(logs[other]), str(LOGS / f"{user}-own-file")
            outcome = as_user(user, ATTEMPTS + f"""
theirs, mine = {theirs!r}, {mine!r}
open(mine, "w").close()
print(json.dumps({{
    "change": attempt(lambda: append(theirs)),
    "delete": attempt(lambda: os.unlink(theirs)),
    "replace": attempt(lambda: os.rename(mine, theirs)),
    "move away": attempt(lambda: os.rename(theirs, theirs + ".moved")),
    "change mode": attempt(lambda: os.chmod(theirs, 0o666)),
    "own file": attempt(lambda: os.unlink(mine)),
}}))
""")
            self.assertEqual(outcome, {"change": "EACCES", "delete": "EPERM", "replace": "EPERM", "move away": "EPERM",
                                       "change mode": "EPERM", "own file": "done"}, user)

    def reinstall(self):
        reinstalled = apt_get("install", "--reinstall", "--no-install-recommends", self.deb.resolve())
        self.assertEqual(reinstalled.returncode, 0, reinstalled.stdout + reinstalled.stderr)
        return reinstalled.stdout

    def reinstall_removes_entries_that_are_no_log_file_and_the_planted_quillon_exe(self):
        """Links and FIFOs a user put under coming log names, and a device, go; the log files stay; the
        Quillon.exe a user planted earlier is moved where only root reaches."""
        logs = log_files()
        attacker = USERS[1]
        done = as_user(attacker, ATTEMPTS + f"""
logs = {str(LOGS)!r}
print(json.dumps([attempt(lambda: os.symlink("/etc/shadow", logs + "/launcher-2030-01-01_00-00-00.log")),
                  attempt(lambda: os.mkfifo(logs + "/launcher-2030-01-01_00-00-01.log"))]))
""")
        self.assertEqual(done, ["done", "done"])
        device = LOGS / "launcher-2030-01-01_00-00-02.log"
        os.mknod(device, 0o666 | stat.S_IFCHR, os.makedev(1, 3))  # as /dev/null: what only root can make
        planted = PRODUCT / "Quillon.exe"
        self.assertTrue(planted.exists())
        output = self.reinstall()
        self.assertEqual(log_files(), logs)
        self.assertEqual(owner_mode(LOGS), ("root", "root", 0o1777))
        for name, kind in (("00-00-00", "l"), ("00-00-01", "p"), ("00-00-02", "c")):
            self.assertIn(f"tellvanlauncher: removed {LOGS}/launcher-2030-01-01_{name}.log, which no log file is "
                          f"({kind})", output)
        self.assertFalse(os.path.lexists(planted))
        self.assertEqual(owner_mode(MOVED_ASIDE), ("root", "root", 0o700))
        [moved] = MOVED_ASIDE.glob("Quillon.exe.*")
        self.assertEqual(owner_mode(moved)[0], USERS[1])
        self.assertIn(f"tellvanlauncher: {planted} was not installed by this package; moved aside to {moved}", output)

    def reinstall_moves_aside_a_planted_logs(self):
        """A user's own folder in place of logs is moved where only root reaches; logs is root's 1777 again."""
        attacker = USERS[1]
        swapped = as_user(attacker, ATTEMPTS + f"""
logs = {str(LOGS)!r}
def swap():
    os.rename(logs, logs + ".moved-by-user")
    os.mkdir(logs)
    os.chmod(logs, 0o777)
    os.symlink("/etc/shadow", logs + "/launcher-2030-01-01_00-00-00.log")
print(json.dumps(attempt(swap)))
""")
        self.assertEqual(swapped, "done")
        output = self.reinstall()
        self.assertEqual(owner_mode(LOGS), ("root", "root", 0o1777))
        self.assertEqual(list(LOGS.iterdir()), [])
        [moved] = MOVED_ASIDE.glob("logs.*")
        self.assertEqual(owner_mode(moved)[0], attacker)
        self.assertIn(f"tellvanlauncher: {LOGS} was not a folder of root's; moved aside to {moved}", output)
        # The next login logs into the new folder, its own file.
        before = set(log_files())
        self.start_as_session(USERS[0])
        self.x.wait_for(lambda: set(log_files()) - before and not launchers_of(USERS[0]), "the launcher's log and end")
        [log] = set(log_files()) - before
        self.assertEqual(owner_mode(log)[0], USERS[0])
        self.assertEqual(messages(log)[2:], [REPETITION_LINE])
        # The real logs folder stays where the user moved it, with every user's log file.
        self.assertTrue((PRODUCT / "logs.moved-by-user").is_dir())

    def remove_keeps_logs(self):
        logs = log_files()
        removed = apt_get("remove", PACKAGE)
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
        self.assertFalse(PROGRAM.exists())
        self.assertEqual(log_files(), logs)

    def purge_leaves_nothing(self, listed, existed_before):
        purged = apt_get("purge", PACKAGE)
        self.assertEqual(purged.returncode, 0, purged.stdout + purged.stderr)
        left = [path for path in listed if path not in existed_before and os.path.lexists(path)]
        self.assertEqual(left, [])
        self.assertFalse(DRIVE_C.exists())
        self.assertIn(run("dpkg-query", "-W", "-f=${db:Status-Status}", PACKAGE).stdout.strip(), ("", "not-installed"))


if __name__ == "__main__":
    unittest.main()

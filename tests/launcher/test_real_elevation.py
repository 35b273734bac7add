"""A click on the launch button elevates through the real pkexec and polkitd, for an ordinary
user: the launcher runs as a user made for the test, under Xvfb and openbox; polkit's answer
comes from a rule written by the test or from a real authentication agent (pkttyagent on a
terminal the test types into). Tellvan is a stand-in at the default path that records how it
was started."""
import json
import os
import pty
import re
import secrets
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from polkit_session import ACTIONS, RULES, AdminUser, InstalledFile, Polkit, action_is_known, authorization
from support.drive import LAUNCH_LINE, DriveC
from support.machine import MachineLock, needs_root, wait_for
from support.product import BELOW_NAVBAR, BRAND_RED
from support.x_session import XSession

BUILD_DIR = Path(os.environ["LAUNCHER_BUILD_DIR"])
SCREENSHOTS = Path(os.environ.get("SCREENSHOTS", "screenshots"))
NOT_GRANTED = ("Tellvan was not started: administrator rights were not granted, or pkexec failed "
               "(pkexec ended with 127)")
FORWARDED = ["/QLNXSERIAL", "42", "two words", "$(id)"]
# The forwarded arguments as the launch line writes them, after the launcher's own path.
FORWARDED_TAIL = ' /QLNXSERIAL 42 "two words" $(id)'
DEFAULT_TELLVAN = "C:\\Quillon\\Quillon.exe"

# Records who runs it, with what, where and how it may draw and which descriptors it got; then
# waits to be released by the test once the launcher has ended.
STAND_IN_TELLVAN = """#!/usr/bin/python3
import json, os, sys, time
def write(data):
    with open({record!r} + ".tmp", "w") as out:
        json.dump(data, out)
    os.rename({record!r} + ".tmp", {record!r})
fds = sorted(int(f) for f in os.listdir("/proc/self/fd") if os.path.lexists("/proc/self/fd/" + f))
data = dict(uid=os.getuid(), euid=os.geteuid(), args=sys.argv[1:], display=os.environ.get("DISPLAY"),
            xauthority=os.environ.get("XAUTHORITY"), fds=fds, pid=os.getpid())
write(data)
deadline = time.monotonic() + 60
while not os.path.exists({release!r}) and time.monotonic() < deadline:
    time.sleep(0.05)
data["released"] = os.path.exists({release!r})
write(data)
"""


def installed_launcher(prefix):
    subprocess.run(["cmake", "--install", str(BUILD_DIR), "--prefix", str(prefix)], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["chmod", "-R", "a+rX", str(prefix)], check=True)
    return prefix / "bin" / "TellvanLauncher", next((prefix / "share" / "polkit-1" / "actions").glob("*.policy"))


def action_for(shipped, action_id, program):
    """The shipped action file with another id and program, the same otherwise."""
    text, ids = re.subn(r'<action id="[^"]+">', f'<action id="{action_id}">', shipped)
    text, paths = re.subn(r'(<annotate key="org.freedesktop.policykit.exec.path">)[^<]*(</annotate>)',
                          rf"\g<1>{program}\g<2>", text)
    assert ids == 1 and paths == 1, shipped
    return text


class Agent:
    """pkttyagent, as the user, registered for one process, on a terminal the test reads and types into."""

    def __init__(self, user, subject_pid):
        self.user = user
        registered, notify = os.pipe()
        os.set_inheritable(notify, True)
        self.pid, self.terminal = pty.fork()
        if self.pid == 0:
            os.setgroups(user.groups)
            os.setgid(user.gid)
            os.setuid(user.uid)
            os.execve("/usr/bin/pkttyagent", ["pkttyagent", "--process", str(subject_pid), "--notify-fd",
                                              str(notify)], user.env())
        os.close(notify)
        self.output = b""
        # The agent closes the descriptor once it is registered.
        ready, _, _ = select.select([registered], [], [], 30)
        os.close(registered)
        assert ready, "pkttyagent did not register"

    def wait_for_prompt(self, done, timeout=30.0):
        """The terminal's text up to the next password prompt, or None once done() or the agent asks no more.
        When the machine has other administrators too, the agent first asks whose password it is: the user's."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and not done():
            if self.output.rstrip().endswith(b"Password:"):
                text, self.output = self.output.decode(errors="replace"), b""
                return text
            if re.search(rb"Choose identity to authenticate as \(1-\d+\): $", self.output):
                self.choose_identity()
            ready, _, _ = select.select([self.terminal], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(self.terminal, 4096)
                except OSError:
                    return None
                if not chunk:
                    return None
                self.output += chunk
        return None

    def choose_identity(self):
        identities = dict(re.findall(rb"^ *(\d+)\. +(\S+)\r?$", self.output, re.MULTILINE))
        number = next(n for n, name in identities.items() if name == self.user.name.encode())
        self.type(number.decode())
        self.output = self.output[:self.output.rindex(b"Choose identity")]

    def type(self, text):
        os.write(self.terminal, text.encode() + b"\n")

    def stop(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.terminal)


@needs_root("set up users, the system bus and polkit")
class RealElevation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = Path(tempfile.mkdtemp(prefix="tellvan-install-"))
        cls.addClassCleanup(shutil.rmtree, cls.prefix, ignore_errors=True)
        cls.prefix.chmod(0o755)
        cls.launcher, shipped_action = installed_launcher(cls.prefix)
        cls.shipped_action = shipped_action.read_text()
        cls.x = XSession()
        cls.addClassCleanup(cls.x.close)
        cls.x.run("xhost", "+local:")  # the test user's programs may draw on this private display
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)

        lock = MachineLock()
        cls.addClassCleanup(lock.release)
        cls.polkit = Polkit()
        cls.addClassCleanup(cls.polkit.stop)
        cls.user = AdminUser(f"tlelev{os.getpid()}", secrets.token_urlsafe(12))
        cls.addClassCleanup(cls.user.remove)

    def setUp(self):
        self.drive = DriveC()
        self.addCleanup(self.drive.cleanup)
        os.chown(self.drive.product, self.user.uid, self.user.gid)  # the user deletes the marker, writes logs
        self.drive.place_marker()
        self.record = self.drive.root / "tellvan-record"
        self.release = self.drive.root / "release-tellvan"
        self.placed = 0
        self.place_tellvan(self.drive.product / "Quillon.exe")

    def place_tellvan(self, tellvan, owner=0):
        """The stand-in at that place, with an action for it (as shipped otherwise) that rules name."""
        tellvan.parent.mkdir(parents=True, exist_ok=True)
        tellvan.write_text(STAND_IN_TELLVAN.format(record=str(self.record), release=str(self.release)))
        tellvan.chmod(0o755)
        os.chown(tellvan, owner, owner)
        self.install_action(tellvan)
        return tellvan

    def install_action(self, program):
        """The shipped action for the program at that path (pkexec asks for the one whose path it got)."""
        # One action at a time: pkexec takes the first whose path matches.
        if self.placed:
            self.action.remove()
            wait_for(lambda: not action_is_known(self.action_id), "polkitd to forget the earlier action")
        self.placed += 1
        self.action_id = f"com.quillon.tellvan.run.{self.user.name}.{self.placed}"
        self.action = InstalledFile(ACTIONS / f"{self.action_id}.policy",
                                    action_for(self.shipped_action, self.action_id, program))
        self.addCleanup(self.action.remove)
        wait_for(lambda: action_is_known(self.action_id), "polkitd to know the test's action")

    def answer_by_rule(self, result):
        rule = InstalledFile(RULES / f"05-{self.user.name}.rules",
                             "polkit.addRule(function(action, subject) {\n"
                             f'    if (action.id == "{self.action_id}" && subject.user == "{self.user.name}")\n'
                             f"        return polkit.Result.{result};\n"
                             "});\n")
        self.addCleanup(rule.remove)

    def start(self, tellvan_path=None):
        """The launcher as the user, with the forwarded arguments (and /TELLVANPATH, last, when given)."""
        self.forwarded = FORWARDED + (["/TELLVANPATH", str(tellvan_path)] if tellvan_path else [])
        self.launch_line = (LAUNCH_LINE.format(tellvan_path, f"{FORWARDED_TAIL} /TELLVANPATH {tellvan_path}")
                            if tellvan_path else LAUNCH_LINE.format(DEFAULT_TELLVAN, FORWARDED_TAIL))
        env = self.user.env(DISPLAY=self.x.display, XAUTHORITY=f"{self.user.home}/.Xauthority",
                            TELLVANLAUNCHER_DRIVE_C=str(self.drive.root),
                            TELLVANLAUNCHER_HKLM=str(self.drive.hive))
        self.process = subprocess.Popen([str(self.launcher), *self.forwarded], env=env, cwd=self.user.home,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **self.user.popen_args())
        self.addCleanup(self.stop)
        self.window = self.x.find_window("Quillon")
        self.launch_button = self.x.wait_for(
            lambda: self.capture("painted").centre_of_colour(BRAND_RED, BELOW_NAVBAR), "the brand-red launch button")

    def expect_polkit_answer(self, expected):
        """Waits until polkitd answers the launcher's process as expected (rules are reloaded on change)."""
        wait_for(lambda: authorization(self.action_id, self.process.pid) == expected,
                 f"polkit's answer {expected} for the launcher")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=30)

    def capture(self, name):
        return self.x.screenshot(self.window, SCREENSHOTS / f"{self.id().split('.')[-1]}-{name}.png")

    def ended(self):
        """The run's log lines, from its file: Tellvan keeps the launcher's standard output open."""
        self.assertEqual(self.process.wait(timeout=60), 0)
        return self.drive.file_messages()

    def assert_started_as_root(self, lines):
        self.assertEqual(lines[-1], self.launch_line, lines)
        self.assertFalse(any(line.startswith("Tellvan was not started") for line in lines), lines)
        started = self.x.wait_for(lambda: self.record.exists() and json.loads(self.record.read_text()),
                                  "Tellvan's record")
        self.assertEqual((started["uid"], started["euid"]), (0, 0))
        self.assertEqual(started["args"], self.forwarded)
        self.assertEqual((started["display"], started["xauthority"]),
                         (self.x.display, f"{self.user.home}/.Xauthority"))
        self.assertEqual(started["fds"], [0, 1, 2])
        # The launcher has ended; Tellvan runs on (pkexec's parent-death signal did not reach it).
        os.kill(started["pid"], 0)
        self.release.touch()
        finished = self.x.wait_for(lambda: "released" in (record := json.loads(self.record.read_text())) and record,
                                   "Tellvan to be released")
        self.assertTrue(finished["released"])

    def assert_not_started(self, lines):
        self.assertEqual(lines[-2:], [self.launch_line, NOT_GRANTED])
        self.assertFalse(self.record.exists())

    def test_a_rule_that_allows_starts_tellvan_as_root_with_the_arguments_and_the_display(self):
        self.answer_by_rule("YES")
        self.start()
        self.expect_polkit_answer(0)
        self.x.click(self.window, *self.launch_button)
        self.assert_started_as_root(self.ended())

    def test_a_rule_that_refuses_starts_nothing_and_says_so_after_the_launch_line(self):
        self.answer_by_rule("NO")
        self.start()
        self.expect_polkit_answer(1)
        self.x.click(self.window, *self.launch_button)
        self.assert_not_started(self.ended())

    # ---- only a program that nobody but root or the user can replace is elevated

    def click_with_polkit_saying_yes(self, tellvan_path=None):
        self.answer_by_rule("YES")
        self.start(tellvan_path)
        self.expect_polkit_answer(0)
        self.x.click(self.window, *self.launch_button)
        return self.ended()

    def assert_refused(self, lines, program, folder):
        self.assertEqual(lines[-2:], [self.launch_line, f"Tellvan was not started: {program} can be replaced by "
                                                        f"other users ({folder} is writable by others)"])
        self.assertFalse(self.record.exists())

    def test_a_program_planted_in_a_product_directory_all_may_write_is_not_started(self):
        # As the package lays it out: the product directory root's and open to all, the default
        # program planted there by another user.
        os.chown(self.drive.product, 0, 0)
        self.drive.product.chmod(0o777)
        planted = self.place_tellvan(self.drive.product / "Quillon.exe", owner=65534)
        self.assert_refused(self.click_with_polkit_saying_yes(), planted, self.drive.product)

    def test_a_link_through_a_folder_all_may_write_is_not_started(self):
        tellvan = self.place_tellvan(self.drive.root / "opt" / "Tellvan")
        drop = self.drive.root / "drop"
        drop.mkdir()
        drop.chmod(0o777)
        (drop / "next").symlink_to(tellvan)
        start = self.drive.root / "start"
        start.symlink_to(drop / "next")
        self.install_action(start)  # what pkexec would be given: polkit says yes to it
        self.assert_refused(self.click_with_polkit_saying_yes(start), tellvan, drop)

    def test_roots_program_in_roots_folders_is_started_as_root(self):
        tellvan = self.place_tellvan(self.drive.root / "opt" / "Tellvan")
        self.assert_started_as_root(self.click_with_polkit_saying_yes(tellvan))

    def test_the_users_own_program_in_the_users_own_folder_is_started_as_root(self):
        self.place_tellvan(self.drive.product / "Quillon.exe", owner=self.user.uid)
        self.assert_started_as_root(self.click_with_polkit_saying_yes())

    def authenticate(self, passwords):
        """Clicks, then answers each password prompt with the next of `passwords` (the last one repeated);
        returns how many prompts there were."""
        self.start()
        self.expect_polkit_answer(2)
        agent = Agent(self.user, self.process.pid)
        self.addCleanup(agent.stop)
        self.x.click(self.window, *self.launch_button)
        prompts = 0
        while (text := agent.wait_for_prompt(lambda: self.process.poll() is not None)) is not None:
            if prompts == 0:
                self.assertIn("Quillon needs administrator rights to continue cleaning your computer", text)
                # The decision is pending while the user takes a moment to type: the window is
                # still there and the run goes on.
                time.sleep(3)
                self.assertTrue(self.x.is_viewable(self.window))
                self.assertIsNone(self.process.poll())
                self.assertFalse(any(m.startswith("Exiting now") for m in self.drive.file_messages()))
            agent.type(passwords[min(prompts, len(passwords) - 1)])
            prompts += 1
        return prompts

    def test_the_right_password_through_an_authentication_agent_starts_tellvan_as_root(self):
        self.assertEqual(self.authenticate([self.user.password]), 1)
        self.assert_started_as_root(self.ended())

    def test_a_wrong_password_at_every_prompt_starts_nothing(self):
        self.assertGreaterEqual(self.authenticate(["wrong-1", "wrong-2", "wrong-3"]), 1)
        self.assert_not_started(self.ended())


if __name__ == "__main__":
    unittest.main()

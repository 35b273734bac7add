"""The demo command of README, run as a person runs it: what it prints is all they see."""
import os
import re
import signal
import subprocess
import threading
import unittest
from pathlib import Path

from support.machine import MachineLock, needs_root
from support.product import VERSION
from support.x_session import XSession

ROOT = Path(__file__).resolve().parents[2]
DEMO = ROOT / "scripts" / "run-demo.sh"


class Demo:
    """run-demo.sh with the given arguments; its output read line by line as it comes."""

    def __init__(self, args, env):
        self.process = subprocess.Popen([str(DEMO), *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        self.lines = []
        self.seen = threading.Condition()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for raw in self.process.stdout:
            with self.seen:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self.seen.notify_all()

    def wait_for_line(self, start, timeout=300):
        with self.seen:
            found = self.seen.wait_for(lambda: any(line.startswith(start) for line in self.lines), timeout)
        assert found, f"no line starting {start!r} in {self.lines}"

    def finish(self, timeout=300):
        try:
            self.process.wait(timeout=timeout)
        finally:
            if self.process.poll() is None:
                os.killpg(self.process.pid, signal.SIGKILL)  # the demo's own session: only what it started
                self.process.wait()
            self.reader.join(timeout=30)
            self.process.stdout.close()
        return self.lines


def demo_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(extra)
    return env


def section(lines, heading):
    """The lines after the heading line, up to the next '== ' line."""
    start = lines.index(heading) + 1
    rest = lines[start:]
    end = next((i for i, line in enumerate(rest) if line.startswith("== ")), len(rest))
    return rest[:end]


@needs_root("listen on the collector port 514 and install what the demo needs")
class RunDemo(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The demo's set-up reads the package database (and may install), which package tests
        # of other runs on this machine change: it runs under their machine lock.
        cls.machine = MachineLock()
        cls.addClassCleanup(cls.machine.release)

    def test_headless_click_through_as_a_joined_user(self):
        lines = Demo(["--click", "--joined", "/QLNXSERIAL", "42"], demo_env()).finish()
        self.assertEqual(lines[-1:], ["  [42]"], lines)
        # The build shows its progress.
        self.assertTrue(any(line.endswith("Built target TellvanLauncher") for line in lines), lines)
        self.assertTrue(any(re.fullmatch(r"== display :\d+ \(Xvfb with openbox, started for the demo\)", line)
                            for line in lines), lines)
        self.assertIn("== pressing Launch Quillon (--click)", lines)
        self.assertFalse([line for line in lines if "another terminal" in line])
        self.assertIn("== the launcher ended with exit code 0; a second start finds no marker:", lines)

        logs = [line for line in lines if line.startswith("== log file ")]
        self.assertEqual(len(logs), 2, lines)
        first, second = (section(lines, heading) for heading in logs)
        stamp = r"\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}\] info "
        self.assertRegex(first[-1], stamp + re.escape("Exiting now... Just launched Tellvan through command line "
                                                      "[C:\\Quillon\\Quillon.exe  /QLNXSERIAL 42]."))
        self.assertRegex(second[-1], stamp + "QuillonLauncher was ran in repetition")

        self.assertIn("== receiving the remote log on 127.0.0.1:514 (the collector localhost:514)", lines)
        datagrams = section(lines, "== datagrams the receiver got:")
        self.assertEqual(len(datagrams), 6, lines)
        for datagram, message in zip(datagrams, [re.sub(stamp, "", line) for line in first + second]):
            self.assertRegex(datagram, r"^<134>\w{3} [ \d]\d \d\d:\d\d:\d\d \S* TellvanLauncher-" + re.escape(VERSION) + "-42: info - ")
            self.assertTrue(datagram.endswith(message), (datagram, message))

    def test_on_a_given_display_the_real_exit_code_is_told(self):
        x = XSession()
        self.addCleanup(x.close)
        demo = Demo([f"--display={x.display}"], demo_env())
        self.addCleanup(demo.finish, 10)
        demo.wait_for_line("== click through it from another terminal")
        self.assertIn(f"== display {x.display} (from --display)", demo.lines)
        window = x.find_window("Quillon")
        launcher = int(x.run("xdotool", "getwindowpid", window))
        os.kill(launcher, signal.SIGKILL)
        lines = demo.finish()
        self.assertIn("== the launcher ended with exit code 137; a second start finds no marker:", lines)


if __name__ == "__main__":
    unittest.main()

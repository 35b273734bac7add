"""The launcher on a native Wayland display: sway runs headless as an ordinary user, no X server
offered. A virtual pointer (the compositor's protocol) and wtype's virtual keyboard stand for
the person; grim takes the screenshots and swaymsg reads the window tree."""
import functools
import os
import queue
import subprocess
import threading
import time
import unittest
from pathlib import Path

from support.launcher_run import WEB_PROCESS_ENDED, LauncherRun, toolkit_complaints
from support.product import BELOW_NAVBAR, BRAND_RED, SUPPORT_ADDRESS
from support.machine import needs_root
from support.ordinary_user import TestUser
from wayland_session import Sway, end, wait_for

TEST_HOST = os.environ["TEST_HOST"]
WINDOW_MODULE = os.environ["WINDOW_MODULE"]
SCREENSHOTS = Path(os.environ.get("SCREENSHOTS", "screenshots"))
# The page's fixed layout: the warning's buttons from the page's middle, the support link from its right.
WARNING_LAUNCH = (115, 138)
WARNING_QUIT = (236, 138)
SUPPORT_LINK = (152, 25)


def once_more_after_a_web_process_crash(test):
    """WebKitGTK's web process now and then crashes as it starts on Wayland (about one start in
    twenty on a loaded machine; never seen on X). The program reloads the page, as it should, but
    a click may have gone to the page that died: such a run is tried once more, and a second
    failure stands."""
    @functools.wraps(test)
    def run(self):
        try:
            return test(self)
        except (AssertionError, subprocess.TimeoutExpired):
            if not self.web_process_crashed():
                raise
        print(f"\n{self.id()}: the web process crashed; once more", flush=True)
        self.restart()
        return test(self)
    return run


@needs_root("create the ordinary user the compositor runs as")
class Desktop(unittest.TestCase):
    """One user and one compositor for the class: sway, or the one a subclass names."""
    COMPOSITOR = Sway

    @classmethod
    def setUpClass(cls):
        cls.user = TestUser()
        try:
            cls.desktop = cls.COMPOSITOR(cls.user)
        except BaseException:
            cls.user.remove()
            raise
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()
        cls.user.remove()

    def capture(self, name):
        return self.desktop.screenshot(self.rect(), SCREENSHOTS / f"wayland-{self.id().split('.')[-1]}-{name}.png")

    def rect(self):
        return self.desktop.content_rect(self.desktop.view(self.view["id"]))

    def click(self, x, y):
        left, top, _, _ = self.rect()
        self.desktop.mouse().click(left + x, top + y)


class LauncherOnSway(Desktop):
    def setUp(self):
        self.run_ = LauncherRun(self.user)
        self.addCleanup(self.run_.stop)

    def web_process_crashed(self):
        return self.run_.web_process_crashed()

    def restart(self):
        self.run_.stop()
        self.setUp()

    def start(self, args=()):
        self.run_.start(self.desktop.client_env(), args)
        try:
            self.view = self.desktop.find_view("Quillon")
        except AssertionError as failure:
            raise AssertionError(f"{failure}\nlauncher: {self.run_.describe()}") from None
        self.launch_button = wait_for(lambda: self.capture("painted").centre_of_colour(BRAND_RED, BELOW_NAVBAR),
                                      "the brand-red launch button")
        self.launch_button_red = len(self.capture("painted").points_of_colour(BRAND_RED, BELOW_NAVBAR))

    def warning_is_shown(self):
        """The launch button's red is covered (the ring around the warning's focused button is red too)."""
        return len(self.capture("warning").points_of_colour(BRAND_RED, BELOW_NAVBAR)) < self.launch_button_red // 2

    def warning_button(self, offset):
        _, _, width, _ = self.rect()
        return width // 2 + offset[0], offset[1]

    def assert_quiet(self):
        self.assertEqual(self.run_.complaints(), [], "the toolkit complained")
        self.assertEqual(self.run_.logged_errors(), [], "the run logged errors")

    @once_more_after_a_web_process_crash
    def test_native_window_titled_painted_sized_and_a_click_launches_tellvan_with_the_arguments(self):
        args = ["/QLNXSERIAL", "42", "two words", "$(touch pwned)", 'q"uote', ""]
        self.start(args)
        self.assertEqual(self.view["shell"], "xdg_shell", "not a native Wayland window")
        self.assertEqual(self.rect()[2:], (782, 232), "Show's size is the page's on Wayland")
        self.click(*self.launch_button)
        lines = self.run_.ended()
        self.assertTrue(any(line.startswith("Exiting now... Just launched Tellvan") for line in lines), lines)
        wait_for(self.run_.tellvan_record.exists, "Tellvan's record")
        self.assertEqual(self.run_.elevation_asked_with(), [str(self.run_.drive.product / "Quillon.exe"), *args])
        self.assertEqual(self.run_.tellvan_started_with(), (args, self.user.name))
        self.assertEqual(list(self.run_.drive.root.rglob("pwned*")), [])
        self.assert_quiet()

    @once_more_after_a_web_process_crash
    def test_close_request_shows_the_warning_and_its_quit_ends_the_run(self):
        self.start()
        self.desktop.close_view(self.view)
        wait_for(self.warning_is_shown, "the close warning")
        self.desktop.close_view(self.view)  # asked again while it shows: nothing changes
        time.sleep(0.5)
        self.assertIsNotNone(self.desktop.view(self.view["id"]))
        self.click(*self.warning_button(WARNING_QUIT))
        lines = self.run_.ended()
        self.assertEqual(lines[-1], "User trying to close Launcher, exiting now...")
        self.assertFalse(self.run_.tellvan_record.exists())
        self.assert_quiet()

    @once_more_after_a_web_process_crash
    def test_escape_from_the_keyboard_shows_the_warning_whose_launch_starts_tellvan(self):
        self.start(["/x"])
        for _ in range(3):  # a key that comes before the window knows the new keyboard is lost
            self.desktop.press_key("Escape")
            try:
                wait_for(self.warning_is_shown, "the close warning", timeout=5)
                break
            except AssertionError:
                continue
        self.assertTrue(self.warning_is_shown(), "Escape did not show the warning")
        self.click(*self.warning_button(WARNING_LAUNCH))
        self.run_.ended()
        wait_for(self.run_.tellvan_record.exists, "Tellvan's record")
        self.assertEqual(self.run_.tellvan_started_with()[0], ["/x"])
        self.assert_quiet()

    @once_more_after_a_web_process_crash
    def test_support_link_opens_the_support_address_and_the_window_stays(self):
        self.start()
        _, _, width, _ = self.rect()
        self.click(width - SUPPORT_LINK[0], SUPPORT_LINK[1])
        wait_for(self.run_.opener_record.exists, "the opener's record")
        self.assertEqual(self.run_.opener_record.read_text(), SUPPORT_ADDRESS)
        self.assertIsNotNone(self.desktop.view(self.view["id"]))
        self.assertIsNone(self.run_.process.poll())
        self.assert_quiet()


class Lines:
    """A process's standard output, read line by line in the background."""

    def __init__(self, stream):
        self.lines = []
        self.queue = queue.Queue()
        threading.Thread(target=self.pump, args=(stream,), daemon=True).start()

    def pump(self, stream):
        for line in stream:
            self.queue.put(line.rstrip("\n"))

    def wait_for(self, text, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                line = self.queue.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                break
            self.lines.append(line)
            if text in line:
                return line
        raise AssertionError(f"no line with {text!r} in {self.lines}")


class HostWindowOnSway(Desktop):
    """The test host's page moves its window on a press, or sizes it once the resize gate is open."""

    def setUp(self):
        self.gates = self.user.home / "gates"
        self.gates.mkdir()
        self.user.own(self.gates)
        self.stderr = open(self.user.home / "host-stderr", "w+")
        self.host = self.user.popen([TEST_HOST, "index.html", WINDOW_MODULE],
                                    self.desktop.client_env(HOST_GATES=str(self.gates)), stdout=subprocess.PIPE,
                                    stderr=self.stderr, text=True)
        self.addCleanup(self.stop)
        self.output = Lines(self.host.stdout)

    def web_process_crashed(self):
        return any(WEB_PROCESS_ENDED in line for line in self.output.lines)

    def restart(self):
        self.stop()
        self.setUp()

    def stop(self):
        if self.host.poll() is not None and self.host.stdout.closed:
            return
        end(self.host)
        self.host.stdout.close()
        self.stderr.close()
        subprocess.run(["rm", "-rf", str(self.gates)], check=False)

    def open_gate(self, name):
        (self.gates / name).write_text("open")

    @once_more_after_a_web_process_crash
    def test_drag_and_resize_from_the_page_follow_the_pointer(self):
        self.open_gate("show")
        self.output.wait_for("LOG info shown")
        self.view = self.desktop.find_view("Host Test")
        x, y, width, height = wait_for(lambda: (r := self.rect())[2:] == (400, 300) and r, "Show's size, 400 x 300")

        # Presses land right of the page's frame, on the page itself.
        pointer = self.desktop.mouse()
        pointer.move(x + 360, y + 270)
        time.sleep(0.1)
        pointer.press()
        self.output.wait_for("LOG info pressed")
        for dx, dy in ((20, 15), (40, 30), (60, 45)):  # the compositor moves the window with the pointer
            time.sleep(0.1)
            pointer.move(x + 360 + dx, y + 270 + dy)
        time.sleep(0.2)
        pointer.release()
        moved = wait_for(lambda: (r := self.rect())[:2] == (x + 60, y + 45) and r, "the window moved by 60, 45")
        self.assertEqual(moved[2:], (400, 300))

        self.open_gate("resize")
        x, y = moved[:2]
        pointer.move(x + 380, y + 280)
        time.sleep(0.1)
        pointer.press()
        self.output.wait_for("LOG info pressed-resize")
        for dx, dy in ((10, 10), (30, 20), (50, 40)):
            time.sleep(0.1)
            pointer.move(x + 380 + dx, y + 280 + dy)
        time.sleep(0.2)
        pointer.release()
        sized = wait_for(lambda: (r := self.rect())[2] > 400 and r[3] > 300 and r, "the window sized larger")
        self.assertEqual(sized[:2], (x, y), "ResizeWindow() sizes from the bottom-right corner")

        self.open_gate("quit")
        self.output.wait_for("EXIT 0")
        self.assertEqual(self.host.wait(timeout=30), 0)
        self.stderr.seek(0)
        self.assertEqual(toolkit_complaints(self.stderr.read()), [])


class CompositorGoesAwayTests:
    """The compositor ends while the window is up, as at a logout: the run ends as a quit does.
    A subclass names the compositor."""
    COMPOSITOR = None

    def setUp(self):
        self.user = TestUser()
        self.addCleanup(self.user.remove)
        self.desktop = self.COMPOSITOR(self.user)
        self.addCleanup(self.desktop.close)
        self.run_ = LauncherRun(self.user)
        self.addCleanup(self.run_.stop)

    def test_the_run_ends_with_exit_0_and_every_line_in_the_file(self):
        self.run_.start(self.desktop.client_env())
        self.desktop.wait_for_window("Quillon")
        self.desktop.go_away()
        lines = self.run_.ended()
        self.assertEqual(lines[-1], "The display went away: the window is gone, ending the run")
        self.assertEqual(self.run_.drive.file_messages(), lines)


@needs_root("create the ordinary user the compositor runs as")
class CompositorGoesAway(CompositorGoesAwayTests, unittest.TestCase):
    COMPOSITOR = Sway


if __name__ == "__main__":
    unittest.main()

"""The launcher as a native Wayland client of GNOME Shell 43 (no XWayland), run headless as an
ordinary user, with a title-bar layout that lists minimise and maximise: GTK draws the title bar,
read through AT-SPI as a screen reader reads it; what the shell offers and where it put the window
come from the tests' shell extension (gnome_shell_probe/), which also clicks for the person."""
import json
import os
import shutil
import subprocess
import unittest

from gnome_shell import GnomeShell
from support.launcher_run import LauncherRun
from support.machine import end, needs_root, wait_for
from support.product import BELOW_NAVBAR, BRAND_RED
from test_wayland import SCREENSHOTS, WARNING_QUIT, CompositorGoesAwayTests, Desktop, Lines
from test_window_managers import ATSPI_PROBE, WaitForTheDecision

SHOW_SIZE = (782, 232)
TEST_HOST = os.environ["TEST_HOST"]
WINDOW_MODULE = os.environ["WINDOW_MODULE"]


class GnomeDesktop(Desktop):
    """One user and one shell for the class; its title-bar layout lists minimise and maximise."""
    COMPOSITOR = GnomeShell


class LauncherOnGnome(WaitForTheDecision, GnomeDesktop):
    """A launcher run for each test."""

    def setUp(self):
        self.run_ = LauncherRun(self.user)
        self.addCleanup(self.run_.stop)

    def start(self, args=()):
        self.run_.start(self.desktop.client_env(), args)
        try:
            self.desktop.find_window("Quillon")
            self.inside = wait_for(self.title_bar_and_page, "GTK's title bar and the page on the accessibility bus")
        except AssertionError as failure:
            raise AssertionError(f"{failure}\nlauncher: {self.run_.describe()}") from None
        self.launch_button = wait_for(lambda: self.page_picture("painted").centre_of_colour(BRAND_RED, BELOW_NAVBAR),
                                      "the brand-red launch button")
        self.launch_button_red = len(self.page_picture("painted").points_of_colour(BRAND_RED, BELOW_NAVBAR))

    def window(self):
        return self.desktop.window(self.run_.process.pid)

    def title_bar_and_page(self):
        """The window's own buttons and the page's rectangle, in the window's coordinates (GTK's
        shadow around the frame included), once both are there."""
        answer = self.user.run([*ATSPI_PROBE, str(self.run_.process.pid), "--buttons"], self.desktop.client_env(),
                               timeout=60)
        found = json.loads(answer.stdout or '{"error": "no answer"}')
        if "error" in found or not found["windows"]:
            return None
        window = found["windows"][0]
        return window if window["buttons"] and "page" in window else None

    def to_screen(self, x, y):
        """A point of the window's coordinates on the screen: the page fills the frame's width
        and ends at its bottom, so the frame's corner is found from the page's place."""
        left, top, _, height = self.window()["frame"]
        page = self.inside["page"]
        return left + x - page["x"], top + y - (page["y"] - (height - page["height"]))

    def page_rect(self):
        left, top, width, height = self.window()["frame"]
        page = self.inside["page"]
        return left, top + height - page["height"], width, page["height"]

    def page_picture(self, name):
        return self.desktop.screenshot(self.page_rect(), SCREENSHOTS / f"gnome-{self.id().split('.')[-1]}-{name}.png")

    def click_page(self, x, y):
        left, top, _, _ = self.page_rect()
        self.desktop.click(left + x, top + y)

    def assert_quiet(self):
        self.assertEqual(self.run_.complaints(), [], "the toolkit complained")
        self.assertEqual(self.run_.logged_errors(), [], "the run logged errors")

    def click_close_box(self):
        close = next(b for b in self.inside["buttons"] if b["name"] == "Close")
        self.desktop.click(*self.to_screen(close["x"] + close["width"] // 2, close["y"] + close["height"] // 2))

    def test_close_box_only_centred_and_the_launch_click_starts_tellvan_with_the_arguments(self):
        args = ["/QLNXSERIAL", "42", "two words", 'q"uote', ""]
        self.start(args)
        window = self.window()
        self.assertTrue(window["wayland"], "not a native Wayland window")
        buttons = self.inside["buttons"]
        self.assertEqual([button["name"] for button in buttons], ["Close"], "GTK's title bar")
        self.assertLess(buttons[0]["x"], 100, "the layout was not read: the close box is not on the left")
        offered = {what: window[what] for what in ("canMinimize", "canMaximize", "canClose")}
        self.assertEqual(offered, {"canMinimize": False, "canMaximize": False, "canClose": True},
                         "what the shell offers")
        left, top, width, height = window["frame"]
        self.assertEqual((width, height), SHOW_SIZE, "Show's size is the outer window's, GTK's title bar included")
        page = self.inside["page"]
        self.assertEqual(page["width"], SHOW_SIZE[0])
        self.assertLess(page["height"], SHOW_SIZE[1] - 20, "no title bar above the page")
        area_left, area_top, area_width, area_height = window["workArea"]
        self.assertEqual((left, top), (area_left + (area_width - width) // 2, area_top + (area_height - height) // 2),
                         "not centred on the work area, as the shell places a dialog")
        self.desktop.screenshot(window["frame"], SCREENSHOTS / "gnome-window.png")
        self.click_page(*self.launch_button)
        lines = self.run_.ended()
        self.assertEqual(len([line for line in lines if line.startswith("Exiting now... Just launched Tellvan")]), 1,
                         lines)
        wait_for(self.run_.tellvan_record.exists, "Tellvan's record")
        self.assertEqual(self.run_.elevation_asked_with(), [str(self.run_.drive.product / "Quillon.exe"), *args])
        self.assertEqual(self.run_.tellvan_started_with(), (args, self.user.name))
        self.assert_quiet()

    def warning_is_shown(self):
        """The launch button's red is covered (the ring around the warning's focused button is red too)."""
        return len(self.page_picture("warning").points_of_colour(BRAND_RED, BELOW_NAVBAR)) < self.launch_button_red // 2

    def test_the_close_box_shows_the_warning_and_its_quit_ends_the_run(self):
        self.start()
        self.click_close_box()
        wait_for(self.warning_is_shown, "the close warning")
        self.click_page(SHOW_SIZE[0] // 2 + WARNING_QUIT[0], WARNING_QUIT[1])
        lines = self.run_.ended()
        self.assertEqual(lines[-1], "User trying to close Launcher, exiting now...")
        self.assertFalse(self.run_.tellvan_record.exists())
        self.assert_quiet()

    def atspi_probe(self):
        return self.user.run([*ATSPI_PROBE, str(self.run_.process.pid)], self.desktop.client_env(), timeout=60)

    def press_key(self, key):
        self.desktop.press_key(key)

    def desktop_takes_it_for_alive(self):
        """The shell pings the window as the pointer moves over it and, when no answer comes within
        its check-alive time-out (5 s), dims it under "Force Quit / Wait" (as it does over a
        stopped launcher)."""
        self.assertFalse(self.window()["notResponding"], "the shell shows its not-responding dialog")
        return self.run_.process.poll() is None


class HostWindowOnGnome(GnomeDesktop):
    """The test host's page, whose gates the test opens, asks for its window to be maximised,
    restored and minimised: the shell does it, and offers nothing of it otherwise."""

    def test_the_page_still_maximises_restores_and_minimises_its_window(self):
        gates = self.user.home / "gates"
        gates.mkdir()
        self.user.own(gates)
        self.addCleanup(shutil.rmtree, gates, ignore_errors=True)
        host = self.user.popen([TEST_HOST, "index.html", WINDOW_MODULE], self.desktop.client_env(HOST_GATES=str(gates)),
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (end(host), host.stdout.close()))
        output = Lines(host.stdout)

        def window():
            return self.desktop.window(host.pid)

        def offers():
            found = window()
            return found["canMinimize"], found["canMaximize"]

        (gates / "show").write_text("open")
        output.wait_for("LOG info shown")
        self.desktop.find_window("Host Test")
        wait_for(lambda: window()["frame"][2:] == [400, 300], "Show's size, 400 x 300, the outer window's")
        self.assertEqual(offers(), (False, False), "minimise or maximise offered")
        (gates / "maximize").write_text("open")
        wait_for(lambda: window()["frame"] == window()["workArea"], "the window maximised over the work area")
        (gates / "restore").write_text("open")
        wait_for(lambda: window()["frame"][2:] == [400, 300],
                 f"the window back at Show's size, not {window()['frame']}")
        wait_for(lambda: offers() == (False, False), f"close only again once restored, not {offers()}")
        (gates / "minimize").write_text("open")
        wait_for(lambda: window()["minimized"], "the window minimised at the page's word")
        (gates / "quit").write_text("open")
        output.wait_for("EXIT 0")
        self.assertEqual(host.wait(timeout=30), 0)


@needs_root("create the ordinary user the compositor runs as")
class ShellGoesAway(CompositorGoesAwayTests, unittest.TestCase):
    """GNOME Shell ends while the window is up, as at a logout."""
    COMPOSITOR = GnomeShell


if __name__ == "__main__":
    unittest.main()

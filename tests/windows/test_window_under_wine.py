"""The Windows window under Wine, on an X display with openbox: the host's own tests (a Windows
program of the Windows build: the real window read back through user32, window.external driven
as the page's script engine drives it, through oleaut32), and TellvanLauncher.exe itself, whose
page never loads here (Wine's HTML engine is not packaged): its window is still shown, and the
close box ends the run."""
import os
import subprocess
from pathlib import Path

from support.machine import end, wait_for
from support.x_session import XSession
from windows.wine import LAUNCHER, WINE32, WineTestCase, windows_program

WINDOWS_PAGE_DIR = Path(os.environ["WINDOWS_BIN"]).parent / "page"


class WindowUnderWine(WineTestCase):
    def setUp(self):
        super().setUp()
        self.x = XSession()
        self.addCleanup(self.x.close)
        # The prefix's session (its wineserver, its desktop) began without a display when the
        # registry was reset: the programs here start a new one, on this display.
        self.wine.wait_for_server()

    def test_the_host_window_and_its_external_object(self):
        result = self.wine.run(windows_program("host_tests.exe"), timeout=900,
                               env=self.wine.env(DISPLAY=self.x.display, TELLVAN_PROGRAM=str(LAUNCHER),
                                                 TELLVAN_PAGE_DIR=str(WINDOWS_PAGE_DIR)))
        output = result.stdout.decode("utf-8", "replace")
        self.assertIn("[  PASSED  ]", output, output[-8000:])
        self.assertEqual(result.returncode, 0, output[-8000:])

    def test_without_a_page_the_window_is_shown_and_the_close_box_ends_the_run(self):
        self.marker.write_bytes(b"")
        launcher = subprocess.Popen([WINE32, str(LAUNCHER)], env=self.wine.env(DISPLAY=self.x.display),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(end, launcher)
        window = wait_for(lambda: self.viewable_window_of("tellvanlauncher.exe"), "the launcher's window",
                          timeout=120)
        # Wine's X window is the client area of the 782 x 232 window the page would have asked for.
        width, height = self.client_size(window)
        self.assertTrue(760 <= width < 782 and 190 <= height < 232, (width, height))
        self.x.click_close_box(window)
        self.assertEqual(launcher.wait(timeout=120), 0)
        messages = self.file_messages()
        self.assertIn("The page index.html did not show its window: showing it centred at 782 x 232", messages)
        self.assertIn("The page has no DisplayCloseModal function: closing the window", messages)

    def client_size(self, window):
        geometry = self.x.run("xdotool", "getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in geometry.split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def viewable_window_of(self, program):
        """A viewable top-level X window that Wine made for `program` (its WM_CLASS)."""
        found = self.x.run("xdotool", "search", "--onlyvisible", "--class", program).split()
        return next((window for window in found if self.x.is_viewable(window)), None)

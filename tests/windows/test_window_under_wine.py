"""The Windows window under Wine, on an X display with openbox: the host's own tests (a Windows
program of the Windows build: the real window read back through user32, window.external driven
as the page's script engine drives it, through oleaut32), and TellvanLauncher.exe itself, whose
page never loads here (Wine's HTML engine is not packaged): its window is still shown, and the
close box ends the run, or the page's launch, made in the running program as the page's script
makes it (call_as_the_page.exe), which starts Tellvan through the shell."""
import os
import shutil
import subprocess
from pathlib import Path

from support.drive import LAUNCH_LINE
from support.machine import end, wait_for
from support.x_session import XSession
from windows.wine import (COMMAND_LINE_CASES, LAUNCHER, PRODUCT_LAUNCHER, WINE32, WineTestCase, runas_command_line,
                          start_lines, windows_program)

WINDOWS_PAGE_DIR = Path(os.environ["WINDOWS_BIN"]).parent / "page"
CALL_AS_THE_PAGE = Path(os.environ["WINDOWS_BIN"]).parent / "stand-in-page" / "call_as_the_page.exe"
NO_PAGE_LINE = "The page index.html did not show its window: showing it centred at 782 x 232"
DEFAULT_TELLVAN = "C:\\Quillon\\Quillon.exe"
# The option tests' command lines whose Tellvan the shell can start: the product directory's
# own, or the whole path of a program given with /TELLVANPATH.
LAUNCH_CASES = [(name, command_line, path, tail) for name, command_line, (_, path, tail) in COMMAND_LINE_CASES
                if path == "" or path.endswith(".exe")]
# What call_as_the_page.exe reports of external.LaunchTellvan(): found, called, the run ended.
LAUNCH_ANSWERED = ["GetIDsOfNames 0x00000000 100009", "Invoke 0x00000000", "ended 0"]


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
        self.assertIn(NO_PAGE_LINE, messages)
        self.assertIn("The page has no DisplayCloseModal function: closing the window", messages)

    def test_the_pages_launch_starts_tellvan_with_the_forwarded_tail_then_logs_it_and_ends_the_run(self):
        for name, command_line, path, tail in LAUNCH_CASES:
            with self.subTest(name):
                tellvan = path or DEFAULT_TELLVAN
                self.place(windows_program("command_line_recorder.exe"), tellvan)
                self.assertEqual(self.launch_as_the_page(command_line), LAUNCH_ANSWERED)
                self.assertEqual(self.recorded(), runas_command_line(tellvan, tail))
                self.assertEqual(self.file_messages(),
                                 start_lines(command_line, path) + [NO_PAGE_LINE, LAUNCH_LINE.format(tellvan, tail)])

    def test_the_pages_launch_of_a_missing_tellvan_logs_the_launch_then_why_and_ends_the_run(self):
        """The shell shows its own error box first (the launch asks for the shell's UI); once a
        person has closed it, the launch goes on."""
        command_line = f'"{PRODUCT_LAUNCHER}" /QLNXSERIAL 42'
        self.assertEqual(self.launch_as_the_page(command_line, meanwhile=self.close_the_shells_error_box),
                         LAUNCH_ANSWERED)
        self.assertEqual(self.file_messages(), start_lines(command_line) + [
            NO_PAGE_LINE, LAUNCH_LINE.format(DEFAULT_TELLVAN, " /QLNXSERIAL 42"),
            "Tellvan was not started: the shell could not start it (shell error 2)"])
        self.assertFalse(self.record.exists())

    def launch_as_the_page(self, command_line, meanwhile=lambda: None):
        """The launcher in the product directory, started with this command line on an open gate;
        external.LaunchTellvan() called in it once its window is shown, as the page calls it, while
        the test does `meanwhile`. What call_as_the_page.exe reported, once the launcher has ended
        with exit code 0."""
        self.place(LAUNCHER, PRODUCT_LAUNCHER)
        shutil.rmtree(self.logs, ignore_errors=True)
        self.marker.write_bytes(b"")
        self.record.unlink(missing_ok=True)
        env = self.wine.env(DISPLAY=self.x.display, TELLVAN_TEST_RECORD=self.wine.windows_path(self.record))
        launcher = self.wine.start_with_command_line(self.wine.unix_path(PRODUCT_LAUNCHER), command_line, env=env,
                                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(end, launcher)
        page = subprocess.Popen([WINE32, str(CALL_AS_THE_PAGE), "LaunchTellvan"], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(end, page)
        meanwhile()
        report = page.communicate(timeout=300)[0].decode("utf-8", "replace").splitlines()
        self.assertEqual(page.returncode, 0, report)
        self.assertEqual(launcher.wait(timeout=120), 0)
        return report

    def close_the_shells_error_box(self):
        box = wait_for(lambda: self.viewable_window_of("tellvanlauncher.exe", "Error"), "the shell's error box",
                       timeout=120)
        self.x.click_close_box(box)

    @property
    def record(self):
        return self.wine.drive_c / "record.txt"

    def recorded(self):
        """The command line the stand-in Tellvan was started with."""
        return wait_for(lambda: self.record.exists() and self.record.read_text(encoding="utf-8"),
                        "the stand-in's record", timeout=60)

    def place(self, program, windows_path):
        target = self.wine.unix_path(windows_path)
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(program, target)

    def client_size(self, window):
        geometry = self.x.run("xdotool", "getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in geometry.split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def viewable_window_of(self, program, title=None):
        """A viewable top-level X window that Wine made for `program` (its WM_CLASS), of this title if given."""
        found = self.x.run("xdotool", "search", "--onlyvisible", "--class", program).split()
        return next((window for window in found if self.x.is_viewable(window) and
                     (title is None or self.x.run("xdotool", "getwindowname", window).rstrip("\n") == title)), None)

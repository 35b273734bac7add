"""The real launcher in a real window: a person clicks through it under Xvfb and openbox. The
session and the launcher are an ordinary user's, as a person's are: one the test makes when the
tests run as root."""
import os
import shutil
import subprocess
import unittest
from pathlib import Path

from support.drive import LAUNCH_LINE, DriveC
from support.launcher_run import stand_in
from support.ordinary_user import desktop_user, name_of, own, popen_as, remove, session_of
from support.product import BELOW_NAVBAR, BRAND_RED, SUPPORT_ADDRESS, VERSION
from support.x_session import XSession

LAUNCHER = os.environ["LAUNCHER"]
SCREENSHOTS = Path(os.environ.get("SCREENSHOTS", "screenshots"))
# Where the close warning's buttons lie in the 780 x 211 client area (the page's fixed layout).
WARNING_LAUNCH = (505, 138)
WARNING_QUIT = (626, 138)
SUPPORT_LINK = (628, 25)


class EndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.user = desktop_user()
        cls.x = session_of(cls.user, lambda: XSession(user=cls.user))
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.x.close()
        remove(cls.user)

    def setUp(self):
        self.drive = DriveC()
        self.addCleanup(self.drive.cleanup)
        self.drive.place_marker()
        self.tellvan_record = self.drive.root / "tellvan-record"
        self.opener_record = self.drive.root / "opener-record"
        # pkexec's stand-in runs the program as it is, with descriptors above 2 closed like
        # pkexec; Tellvan's records how it was started.
        stand_in(self.drive.root / "elevate", 'exec "$@" 3>&-\n')
        stand_in(self.drive.product / "Quillon.exe",
                 f'{{ for a in "$@"; do printf "%s\\0" "$a"; done; id -un; }} > "{self.tellvan_record}.tmp"\n'
                 f'mv "{self.tellvan_record}.tmp" "{self.tellvan_record}"\n')
        stand_in(self.drive.root / "open", f'printf "%s" "$1" > "{self.opener_record}"\n')
        own(self.user, self.drive.root)

    def start(self, args=(), binary=LAUNCHER):
        env = self.drive.env(self.x.env, TELLVANLAUNCHER_ELEVATE=str(self.drive.root / "elevate"),
                             TELLVANLAUNCHER_OPEN=str(self.drive.root / "open"))
        self.process = popen_as(self.user, [binary, *args], env, cwd=self.drive.root, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop)
        self.window = self.x.find_window("Quillon")
        self.launch_button = self.x.wait_for(lambda: self.capture("painted").centre_of_colour(BRAND_RED, BELOW_NAVBAR),
                                             "the brand-red launch button")
        self.launch_button_red = len(self.capture("painted").points_of_colour(BRAND_RED, BELOW_NAVBAR))

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=30)
        self.process.stdout.close()

    def capture(self, name):
        return self.x.screenshot(self.window, SCREENSHOTS / f"{self.id().split('.')[-1]}-{name}.png")

    def ended(self):
        self.assertEqual(self.process.wait(timeout=30), 0)
        return self.process.stdout.read().decode("latin-1").splitlines()

    def warning_is_shown(self):
        """The launch button's red is covered (the ring around the warning's focused button is red too)."""
        return len(self.capture("warning").points_of_colour(BRAND_RED, BELOW_NAVBAR)) < self.launch_button_red // 2

    def tellvan_started_with(self):
        self.x.wait_for(self.tellvan_record.exists, "Tellvan's record")
        # Bytes that are no UTF-8 come back as Python keeps them in its own argv (surrogateescape).
        *args, user = self.tellvan_record.read_text(errors="surrogateescape").split("\0")
        return args, user.strip()

    def test_window_centred_and_a_click_launches_tellvan_with_the_arguments(self):
        args = ["/QLNXSERIAL", "42", "two words", "$(touch pwned)", "`touch pwned2`;x", 'q"uote', "", "new\nline"]
        self.start(args)
        self.assertEqual(self.x.outer_geometry(self.window), (569, 424, 782, 232))
        self.assertFalse(self.drive.marker.exists())
        self.x.click(self.window, *self.launch_button)
        lines = self.ended()
        self.assertIn("Tellvan path in args is detected at []", lines)
        launch = [line for line in lines if line.startswith("Exiting now... Just launched Tellvan")]
        self.assertEqual(len(launch), 1, lines)
        self.assertTrue(launch[0].startswith(
            "Exiting now... Just launched Tellvan through command line [C:\\Quillon\\Quillon.exe  /QLNXSERIAL 42 "))
        self.assertEqual(self.tellvan_started_with(), (args, name_of(self.user)))
        self.assertEqual({path.owner() for path in self.drive.log_files()}, {name_of(self.user)},
                         "the log files' owner")
        self.assertEqual(list(self.drive.root.rglob("pwned*")), [])

    def test_page_is_painted_and_no_process_of_the_window_pins_itself_to_each_cpu(self):
        # No GL context is ever made, and the EGL display that the engine sets up anyway in the
        # window's process and in the web process is Mesa's plain software one, which does not
        # pin the calling thread to every CPU in turn (on a busy machine each pin waits for that
        # CPU); start() has seen the launch button.
        trace = self.drive.root / "affinity-trace"
        self.start(binary="strace", args=["-f", "-qq", "-e", "trace=sched_setaffinity", "-o", str(trace), LAUNCHER])
        self.assertEqual([line for line in trace.read_text().splitlines() if "sched_setaffinity(" in line], [])

    def test_arguments_reach_tellvan_byte_for_byte_and_the_log_narrowed(self):
        args = [os.fsdecode(b"a\xffb"), os.fsdecode(b"\xe4\xb8"), "\U0001F600 caf\u00e9"]
        self.start(args)
        self.x.click(self.window, *self.launch_button)
        lines = self.ended()
        self.assertIn('Exiting now... Just launched Tellvan through command line [C:\\Quillon\\Quillon.exe  a?b ?? '
                      '"?? caf\xe9"].', lines)
        self.assertEqual(self.tellvan_started_with()[0], args)

    def test_a_declined_elevation_is_logged_after_the_launch_line(self):
        stand_in(self.drive.root / "elevate", "sleep 1\nexit 126\n")
        self.start()
        self.x.click(self.window, *self.launch_button)
        lines = self.ended()
        self.assertTrue(lines[-2].startswith("Exiting now... Just launched Tellvan through command line ["), lines)
        self.assertEqual(lines[-1], "Tellvan was not started: the administrator password was not given "
                                    "(elevate ended with 126)")
        self.assertFalse(self.tellvan_record.exists())

    def test_program_path_too_long_for_its_buffer_hands_on_the_whole_command_line(self):
        folder = self.drive.root / ("p" * 140) / ("q" * 140)
        folder.mkdir(parents=True)
        for built in (Path(LAUNCHER), Path(LAUNCHER).parent / "libtellvanlauncher-gtk.so"):
            shutil.copy2(built, folder / built.name)
        binary = str(folder / "TellvanLauncher")
        self.assertGreaterEqual(len(binary), 300)
        self.start(["/j"], binary=binary)
        self.x.click(self.window, *self.launch_button)
        lines = self.ended()
        self.assertIn(LAUNCH_LINE.format("C:\\Quillon\\Quillon.exe", f"{binary} /j"), lines)
        self.assertEqual(self.tellvan_started_with()[0], [binary, "/j"])

    def test_close_box_shows_the_warning_and_its_quit_ends_the_run(self):
        self.start()
        self.x.click_close_box(self.window)
        self.x.wait_for(self.warning_is_shown, "the close warning")
        self.assertTrue(self.x.is_viewable(self.window))
        self.x.press(self.window, "alt+F4")  # asked again while it shows: nothing changes
        self.assertTrue(self.x.is_viewable(self.window))
        self.x.click(self.window, *WARNING_QUIT)
        lines = self.ended()
        self.assertEqual(lines[-1], "User trying to close Launcher, exiting now...")
        self.assertFalse(self.tellvan_record.exists())

    def test_escape_shows_the_warning_whose_launch_starts_tellvan(self):
        self.start(["/x"])
        self.x.press(self.window, "Escape")
        self.x.wait_for(self.warning_is_shown, "the close warning")
        self.x.click(self.window, *WARNING_LAUNCH)
        lines = self.ended()
        self.assertTrue(any(line.startswith("Exiting now... Just launched Tellvan") for line in lines), lines)
        self.assertEqual(self.tellvan_started_with()[0], ["/x"])

    def test_being_asked_to_end_keeps_the_log(self):
        self.start()
        self.process.terminate()
        self.assertEqual(self.ended()[:1], self.drive.file_messages()[:1])
        self.assertTrue(self.drive.file_messages()[0].startswith(f"QuillonLauncher v.{VERSION} starting"))

    def test_support_link_opens_the_support_address_and_the_window_stays(self):
        self.start()
        self.x.click(self.window, *SUPPORT_LINK)
        self.x.wait_for(self.opener_record.exists, "the opener's record")
        self.assertEqual(self.opener_record.read_text(), SUPPORT_ADDRESS)
        self.assertTrue(self.x.is_viewable(self.window))
        self.assertIsNone(self.process.poll())


if __name__ == "__main__":
    unittest.main()

"""The launcher under the window managers of the desktops people have: on an Xvfb of its own each,
GNOME's mutter, KDE's kwin with its Breeze frame, Xfce's xfwm4 and openbox; and KDE Plasma's
kwin_wayland, nested in an Xvfb, with the launcher on its XWayland (Plasma's default session) and as
a native Wayland window. What the frame offers, the outer rectangle against Show's, the launch
click, the page's own minimise, maximise and restore, and, while the elevation is being decided, a
window that answers the window manager and a screen reader and acts on nothing the person does.
The session and the launcher are an ordinary user's, as a person's are: one the test makes when
the tests run as root."""
import json
import os
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from support.launcher_run import LauncherRun, stand_in
from support.machine import wait_for
from support.ordinary_user import desktop_user, name_of, own, popen_as, remove, run_as, session_of
from support.product import BELOW_NAVBAR, BRAND_RED
from support.x_session import XSession
from kwin_session import KWinWayland, WaylandOnKWin, XWaylandOnKWin

TEST_HOST = os.environ["TEST_HOST"]
WINDOW_MODULE = os.environ["WINDOW_MODULE"]
SCREENSHOTS = Path(os.environ.get("SCREENSHOTS", "screenshots"))
# The accessibility query runs in Debian's Python, which has the AT-SPI bindings.
ATSPI_PROBE = ["/usr/bin/python3", str(Path(__file__).resolve().parent / "atspi_probe.py")]
SUPPORT_LINK = (628, 25)
# Show(782, 232) on the 1920 x 1080 screen.
CENTRED = (569, 424, 782, 232)
# How long the stand-in elevation helper takes before it starts Tellvan: longer than every
# window manager's ping time-out (kwin and mutter 5 s, xfwm4 less) after the close box is pressed.
DECISION_SECONDS = 15
SIZE_ACTIONS = {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"}


class LauncherWindow:
    """The launcher's window on one desktop session for the class; a subclass names the desktop
    and its theme's facts."""
    WINDOW_MANAGER = None
    CLOSE_BOX = None  # the close box's centre from the frame's top-right corner, in this manager's theme
    SETTLED = CENTRED  # what settled_rectangle reads once the manager has fitted the window to Show's

    @classmethod
    def session(cls):
        return XSession(window_manager=cls.WINDOW_MANAGER, user=cls.user)

    @classmethod
    def setUpClass(cls):
        cls.user = desktop_user()
        cls.x = session_of(cls.user, cls.session)
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.x.close()
        remove(cls.user)

    def setUp(self):
        self.run_ = LauncherRun(self.user)
        self.addCleanup(self.run_.stop)

    def start(self):
        self.run_.start(self.x.env)
        self.window = self.x.find_window("Quillon")
        self.wait_until_settled(self.window)
        self.launch_button = wait_for(lambda: self.capture("painted").centre_of_colour(BRAND_RED, BELOW_NAVBAR),
                                      "the brand-red launch button")

    def settled_rectangle(self, window):
        """The window's rectangle once the manager has fitted it to Show's: the frame included."""
        return self.x.outer_geometry(window)

    def wait_until_settled(self, window):
        """Until the manager has fitted the window to Show's rectangle: a picture or a click before
        that lands on a page that is still being laid out anew (kwin first maps the window its
        frame's height too tall)."""
        seen = []

        def settled():
            seen[:] = [self.settled_rectangle(window)]
            return seen[0] == self.SETTLED
        try:
            wait_for(settled, f"the window at {self.SETTLED}")
        except AssertionError as failure:
            raise AssertionError(f"{failure}, not {seen}\nlauncher: {self.run_.describe()}") from None

    def capture(self, name):
        return self.x.screenshot(self.window, SCREENSHOTS / f"{self.WINDOW_MANAGER}-{self.id().split('.')[-1]}"
                                                          f"-{name}.png")

    def assert_the_sessions_user_ran_it(self):
        """Tellvan was started, and the log file written, by the session's user."""
        self.assertEqual(self.run_.tellvan_started_with()[1], name_of(self.user), "Tellvan's user")
        self.assertEqual({path.owner() for path in self.run_.drive.log_files()}, {name_of(self.user)},
                         "the log files' owner")

    def click_close_box(self):
        x, y, width, _ = self.x.outer_geometry(self.window)
        dx, dy = self.CLOSE_BOX
        self.x.click_at(x + width + dx, y + dy)

    def start_test_host(self):
        """The test host, whose page acts when a gate (a file in the gates folder) is made."""
        gates = Path(tempfile.mkdtemp(prefix="tl-gates-"))
        own(self.user, gates)
        self.addCleanup(lambda: [p.unlink() for p in gates.iterdir()] and None or gates.rmdir())
        host = popen_as(self.user, [TEST_HOST, "index.html", WINDOW_MODULE], dict(self.x.env, HOST_GATES=str(gates)),
                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (host.poll() is None and host.kill(), host.wait(timeout=30), host.stdout.close()))
        return host, gates


class OnWindowManager(LauncherWindow):
    """The tests every X window manager gets."""
    OFFERS_MINIMISE = False  # the frame offers it whatever the window asks (README says so)
    KEEPS_WHAT_IT_GAVE = False  # once the page maximised the window, the frame keeps offering it

    def property_of(self, window, name):
        return self.x.run("xprop", "-id", window, name)

    def allowed_actions(self, window):
        text = self.property_of(window, "_NET_WM_ALLOWED_ACTIONS")
        return {word.strip() for word in text.split("=", 1)[1].split(",")} if "=" in text else set()

    def test_close_only_where_show_puts_it_and_the_launch_click_starts_tellvan(self):
        self.start()
        self.assertEqual(self.x.outer_geometry(self.window), CENTRED, "the outer rectangle is not Show's")
        actions = self.allowed_actions(self.window)
        self.assertIn("_NET_WM_ACTION_CLOSE", actions)
        self.assertEqual(actions & SIZE_ACTIONS, set(), "maximise or resize offered")
        self.assertEqual("_NET_WM_ACTION_MINIMIZE" in actions, self.OFFERS_MINIMISE)
        self.x.screen_shot((560, 410, 800, 60), SCREENSHOTS / f"{self.WINDOW_MANAGER}-title-bar.png")
        self.x.click(self.window, *self.launch_button)
        lines = self.run_.ended()
        self.assertEqual(len([line for line in lines if line.startswith("Exiting now... Just launched Tellvan")]), 1,
                         lines)
        wait_for(self.run_.tellvan_record.exists, "Tellvan's record")
        self.assertEqual(self.run_.logged_errors(), [])
        self.assert_the_sessions_user_ran_it()

    def test_the_page_still_maximises_restores_and_minimises_its_window(self):
        host, gates = self.start_test_host()
        said = []

        def saying(text):
            def heard():
                while text not in "".join(said):
                    line = host.stdout.readline()
                    if not line:
                        return False
                    said.append(line)
                return True
            return heard

        def state(window):
            return self.property_of(window, "_NET_WM_STATE") + self.property_of(window, "WM_STATE")

        (gates / "show").touch()
        wait_for(saying("LOG info shown"), "the page's Show")
        window = self.x.find_window("Host Test")
        wait_for(lambda: self.x.outer_geometry(window) == (100, 50, 400, 300), "Show(100, 50, 400, 300)")
        (gates / "maximize").touch()
        wait_for(lambda: "_NET_WM_STATE_MAXIMIZED_HORZ" in state(window), "the window maximised at the page's word")
        wait_for(lambda: self.x.outer_geometry(window) == (0, 0, 1920, 1080), "the window over the whole screen")
        (gates / "restore").touch()
        wait_for(lambda: self.x.outer_geometry(window) == (100, 50, 400, 300),
                 f"the window back where Show put it, not {self.x.outer_geometry(window)}")
        self.assertNotIn("MAXIMIZED", state(window))
        self.x.screen_shot((90, 30, 420, 60), SCREENSHOTS / f"{self.WINDOW_MANAGER}-restored-title-bar.png")
        if self.KEEPS_WHAT_IT_GAVE:
            self.assertEqual(self.property_of(window, "_MOTIF_WM_HINTS").split("=")[1].split(",")[1].strip(), "0x24",
                             "the window asks for moving and closing only again")
        else:
            wait_for(lambda: not self.allowed_actions(window) & SIZE_ACTIONS,
                     f"close only again once restored, not {self.allowed_actions(window)}")
        (gates / "minimize").touch()
        wait_for(lambda: "Iconic" in state(window), "the window minimised at the page's word")
        (gates / "quit").touch()
        wait_for(saying("EXIT 0"), "the host's end")


class WaitForTheDecision:
    """The desktop's "not responding" check and a screen reader are answered while the elevation
    helper is deciding, and what the person does meanwhile (a click on the support link, the close
    box, Escape) is dropped: the page never acts on it, not even once the decision is in. A subclass
    clicks the page and the close box, presses keys, runs the accessibility probe on the window's
    display and checks that the desktop does not take the window for hung."""

    def ask_the_screen_reader_way(self):
        """(seconds the questions took, as the probe timed them once on the bus, the names of the
        process's top-level windows)."""
        answer = self.atspi_probe()
        found = json.loads(answer.stdout or '{"error": "no answer"}')
        self.assertNotIn("error", found, answer.stderr[-1000:])
        return found["seconds"], [window["name"] for window in found["windows"]]

    def test_the_window_answers_and_takes_nothing_until_the_decision_then_tellvan_starts_once(self):
        count = self.run_.drive.root / "tellvan-starts"
        stand_in(self.run_.drive.root / "elevate", self.run_.recording(self.run_.elevate_record) +
                 f'sleep {DECISION_SECONDS}\nexec "$@"\n')
        stand_in(self.run_.drive.product / "Quillon.exe", f'echo started >> "{count}"\n')
        self.start()
        self.assertEqual(self.ask_the_screen_reader_way()[1], ["Quillon"])
        self.click_page(*self.launch_button)
        wait_for(self.run_.elevate_record.exists, "the elevation helper started")
        deciding = time.monotonic()
        self.click_page(*SUPPORT_LINK)
        self.click_close_box()
        closed = time.monotonic()
        self.press_key("Escape")
        checks = 0
        while self.run_.process.poll() is None and time.monotonic() - deciding < DECISION_SECONDS - 1:
            if not self.desktop_takes_it_for_alive():
                break
            took, windows = self.ask_the_screen_reader_way()
            self.assertLess(took, 1.0, "the accessibility query took a second or more")
            self.assertEqual(windows, ["Quillon"])
            checks += 1
            time.sleep(0.5)
        self.assertGreater(time.monotonic() - closed, 8, "the checks did not outlast the desktop's time-out")
        self.assertGreaterEqual(checks, 5)
        lines = self.run_.ended()
        launches = [line for line in lines if line.startswith("Exiting now... Just launched Tellvan")]
        self.assertEqual(len(launches), 1, lines)
        self.assertEqual(lines[-1], launches[0], "a line after the launch line: the page acted on something")
        wait_for(count.exists, "Tellvan started")
        self.assertEqual(count.read_text(), "started\n")
        self.assertFalse(self.run_.opener_record.exists(), "the support link clicked meanwhile was opened")


class AliveWhileTheElevationIsDecided(WaitForTheDecision):
    """On an X display (a window manager's, or kwin_wayland's nested one): the test sends the
    window a _NET_WM_PING of its own where that is how the desktop asks, and looks for what the
    desktop shows of a window it takes for hung."""
    PINGED_BY_THE_TEST = True  # the test sends _NET_WM_PING itself, as an X window manager does

    def click_page(self, x, y):
        self.x.click(self.window, x, y)

    def press_key(self, key):
        self.x.press_key(key)

    def atspi_probe(self):
        return run_as(self.user, [*ATSPI_PROBE, str(self.run_.process.pid)], self.x.env, timeout=60)

    def not_responding_signs(self):
        """What the window manager shows of a window it takes for hung: the window's visible name
        (kwin adds "(Not Responding)") and any other window it opens (a kill or wait dialog)."""
        signs = []
        visible = self.property_of(self.window, "_NET_WM_VISIBLE_NAME")
        if "Not Responding" in visible:
            signs.append(visible.strip())
        clients = self.x.run("xprop", "-root", "_NET_CLIENT_LIST").split("#", 1)[-1]
        others = [c.strip() for c in clients.split(",") if c.strip() and int(c, 16) != int(self.window)]
        signs += [f"another window: {self.property_of(c, 'WM_NAME').strip()}" for c in others]
        return signs

    def desktop_takes_it_for_alive(self):
        """Asserts so; false when the run ended meanwhile."""
        if self.PINGED_BY_THE_TEST:
            ping = self.x.ping(self.window)
            if self.run_.process.poll() is not None:
                return False
            self.assertIsNotNone(ping, "no answer to _NET_WM_PING within 5 s")
            self.assertLess(ping, 1000, "the ping took a second or more")
        self.assertEqual(self.not_responding_signs(), [])
        return self.run_.process.poll() is None


class GtkTitleBar(unittest.TestCase):
    """Where the compositor draws no frame (GNOME on Wayland), GTK draws the title bar itself with
    the buttons gtk-decoration-layout lists; here GTK is made to (GTK_CSD=1) under mutter on X11,
    with a layout that puts the close button first and lists minimise and maximise."""

    def test_only_the_close_box_whatever_the_layout_lists(self):
        user = desktop_user()
        self.addCleanup(remove, user)
        x = XSession(window_manager="mutter", user=user)
        self.addCleanup(x.close)
        run_ = LauncherRun(user)
        self.addCleanup(run_.stop)
        config = run_.drive.root / "config"
        (config / "gtk-3.0").mkdir(parents=True)
        (config / "gtk-3.0" / "settings.ini").write_text("[Settings]\n"
                                                          "gtk-decoration-layout=close,minimize,maximize:menu\n")
        own(user, config)
        run_.start(dict(x.env, GTK_CSD="1", XDG_CONFIG_HOME=str(config)))
        x.find_window("Quillon")

        def title_bar_buttons():
            answer = run_as(user, [*ATSPI_PROBE, str(run_.process.pid), "--buttons"], x.env, timeout=60)
            found = json.loads(answer.stdout or '{"error": "no answer"}')
            return [] if "error" in found else found["windows"][0]["buttons"]
        buttons = wait_for(title_bar_buttons, "GTK's title bar")
        self.assertEqual([button["name"] for button in buttons], ["Close"])
        self.assertLess(buttons[0]["x"], 100, "the layout was not read: the close box is not on the left")


class Mutter(AliveWhileTheElevationIsDecided, OnWindowManager, unittest.TestCase):
    WINDOW_MANAGER = "mutter"
    CLOSE_BOX = (-19, 17)


class KWin(AliveWhileTheElevationIsDecided, OnWindowManager, unittest.TestCase):
    WINDOW_MANAGER = "kwin"
    CLOSE_BOX = (-21, 19)


class Xfwm4(AliveWhileTheElevationIsDecided, OnWindowManager, unittest.TestCase):
    WINDOW_MANAGER = "xfwm4"
    CLOSE_BOX = (-16, 15)
    KEEPS_WHAT_IT_GAVE = True  # xfwm4 reads the window's functions and size hints only as it maps it


class Openbox(OnWindowManager, unittest.TestCase):
    WINDOW_MANAGER = "openbox"
    CLOSE_BOX = (-11, 9)
    OFFERS_MINIMISE = True  # openbox keeps iconify whatever the hints say


class KWinOnXWayland(AliveWhileTheElevationIsDecided, OnWindowManager, unittest.TestCase):
    """Plasma's default session: kwin_wayland with XWayland, the launcher an X client there."""
    WINDOW_MANAGER = "kwin_wayland-xwayland"
    CLOSE_BOX = KWin.CLOSE_BOX

    @classmethod
    def session(cls):
        return XWaylandOnKWin(cls.user)

    def not_responding_signs(self):
        return super().not_responding_signs() + self.x.kwin.not_responding_signs(self.run_.process.pid)


class KWinNativeWayland(AliveWhileTheElevationIsDecided, LauncherWindow, unittest.TestCase):
    """kwin_wayland with no X server offered: the launcher a native Wayland window, with the
    frame kwin draws for it (GTK asks for one) and what kwin offers read from kwin itself."""
    WINDOW_MANAGER = "kwin_wayland"
    CLOSE_BOX = KWin.CLOSE_BOX
    # No program can ping a Wayland client but the compositor: kwin pings the window itself when
    # its close box is pressed, and marks it unresponsive without an answer.
    PINGED_BY_THE_TEST = False

    @classmethod
    def session(cls):
        return WaylandOnKWin(cls.user)

    SETTLED = CENTRED[2:]

    def settled_rectangle(self, window):
        """Show's size, as the page's: kwin places a Wayland window itself."""
        return self.x.geometry(window, "buffer")[2:]

    def offered(self, window):
        found = self.x.kwin.window_by_id(window)
        return {what for what in ("closeable", "minimizable", "maximizable", "resizeable") if found[what]}

    def not_responding_signs(self):
        return self.x.kwin.not_responding_signs(self.run_.process.pid)

    def test_close_and_minimise_at_shows_size_and_the_launch_click_starts_tellvan_with_the_arguments(self):
        args = ["/QLNXSERIAL", "42", "two words", "$(touch pwned)"]
        self.run_.start(self.x.env, args)
        self.window = self.x.find_window("Quillon")
        self.assertEqual(self.x.kwin.window_by_id(self.window)["x11"], 0, "not a native Wayland window")
        self.wait_until_settled(self.window)
        # kwin offers minimise to every Wayland window but the desktop's own (README says so).
        self.assertEqual(self.offered(self.window), {"closeable", "minimizable"})
        x, y, width, _ = self.x.outer_geometry(self.window)
        self.x.screen_shot((x - 10, y - 10, width + 20, 60), SCREENSHOTS / f"{self.WINDOW_MANAGER}-title-bar.png")
        self.launch_button = wait_for(lambda: self.capture("painted").centre_of_colour(BRAND_RED, BELOW_NAVBAR),
                                      "the brand-red launch button")
        self.x.click(self.window, *self.launch_button)
        lines = self.run_.ended()
        self.assertEqual(len([line for line in lines if line.startswith("Exiting now... Just launched Tellvan")]), 1,
                         lines)
        wait_for(self.run_.tellvan_record.exists, "Tellvan's record")
        self.assertEqual(self.run_.elevation_asked_with(), [str(self.run_.drive.product / "Quillon.exe"), *args])
        self.assertEqual(self.run_.tellvan_started_with()[0], args)
        self.assertEqual(list(self.run_.drive.root.rglob("pwned*")), [])
        self.assertEqual(self.run_.logged_errors(), [])
        self.assert_the_sessions_user_ran_it()

    def test_the_page_still_maximises_restores_and_minimises_its_window(self):
        host, gates = self.start_test_host()
        (gates / "show").touch()
        window = self.x.find_window("Host Test")
        wait_for(lambda: self.x.geometry(window, "buffer")[2:] == (400, 300), "Show's size, 400 x 300")
        (gates / "maximize").touch()
        wait_for(lambda: self.x.outer_geometry(window) == (0, 0, 1920, 1080), "the window over the whole screen")
        (gates / "restore").touch()
        wait_for(lambda: self.x.geometry(window, "buffer")[2:] == (400, 300),
                 f"the window back at Show's size, not {self.x.geometry(window, 'buffer')}")
        wait_for(lambda: "maximizable" not in self.offered(window),
                 f"close only again once restored, not {self.offered(window)}")
        (gates / "minimize").touch()
        wait_for(lambda: self.x.kwin.window_by_id(window)["minimized"], "the window minimised at the page's word")
        (gates / "quit").touch()
        self.assertEqual(host.wait(timeout=30), 0)


class KWinGoesAway(unittest.TestCase):
    """kwin_wayland ends while the window is up, as at a logout: the run ends as a quit does,
    whether the window was a native Wayland one or XWayland's (which ends with kwin)."""

    def test_the_run_ends_with_exit_0_and_every_line_in_the_file(self):
        user = desktop_user()
        self.addCleanup(remove, user)
        for name, xwayland in (("native Wayland", False), ("XWayland", True)):
            with self.subTest(name):
                kwin = KWinWayland(xwayland=xwayland, user=user)
                self.addCleanup(kwin.close)
                run_ = LauncherRun(user)
                self.addCleanup(run_.stop)
                run_.start(kwin.env)
                kwin.window("Quillon")
                kwin.end_compositor()
                lines = run_.ended()
                self.assertEqual(lines[-1], "The display went away: the window is gone, ending the run")
                self.assertEqual(run_.drive.file_messages(), lines)

if __name__ == "__main__":
    unittest.main()

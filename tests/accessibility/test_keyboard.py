"""The real window with the keyboard only (xdotool keys on Xvfb with openbox): Enter launches at once,
Tab goes round the page, the focus ring shows for keyboard focus and not after a click, and the close
warning takes the focus, keeps it and gives it back. What has focus is read from the screen: the
brand-red ring around it."""
import os
import unittest
from pathlib import Path

from support.launcher_run import LauncherRun
from support.machine import wait_for
from support.product import BELOW_NAVBAR, BRAND_RED
from support.x_session import XSession

SCREENSHOTS = Path(os.environ.get("SCREENSHOTS", "screenshots"))
# The page's fixed layout in the 780 x 211 client area: (x, y, width, height) of what takes focus,
# and where its ring lies: that many pixels outside its box (negative: inside).
PAGE = {
    "support link": ((575, 1, 103, 53), (-4, -2)),
    "language menu": ((678, 1, 101, 53), (-4, -2)),
    "launch button": ((292, 137, 196, 48), (2, 4)),
}
WARNING = {  # over the launch button
    "warning's launch button": ((428, 120, 153, 36), (2, 4)),
    "warning's quit button": ((593, 120, 67, 36), (2, 4)),
}
RINGS = {**PAGE, **WARNING}


def ring_share(picture, element):
    """The share of the element's ring band that is brand red."""
    (x, y, width, height), (inner, outer) = RINGS[element]
    band = [(px, py) for py in range(y - outer, y + height + outer) for px in range(x - outer, x + width + outer)
            if not (x - inner <= px < x + width + inner and y - inner <= py < y + height + inner)]
    red = 0
    for px, py in band:
        i = 3 * (py * picture.width + px)
        red += all(abs(picture.rgb[i + k] - BRAND_RED[k]) <= 24 for k in range(3))
    return red / len(band)


class Keyboard(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        cls.x = XSession()

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

    def setUp(self):
        self.run_ = LauncherRun()
        self.addCleanup(self.run_.stop)
        self.run_.start(self.run_.drive.env(DISPLAY=self.x.display))
        self.window = self.x.find_window("Quillon")
        self.shots = 0
        self.start = wait_for(lambda: self.painted(self.capture()), "the page painted")
        self.red = len(self.start.points_of_colour(BRAND_RED, BELOW_NAVBAR))

    def capture(self):
        self.shots += 1
        return self.x.screenshot(self.window, SCREENSHOTS / f"{self.id().split('.')[-1]}-{self.shots}.png")

    @staticmethod
    def painted(picture):
        return picture if picture.centre_of_colour(BRAND_RED, BELOW_NAVBAR) else None

    def ringed(self, shown=PAGE, moved_from=None):
        """The element with a focus ring, once the screen shows one (exactly one) among those shown,
        and, after a key that moves the focus, not on the element it was on."""
        seen = []

        def one():
            picture = self.capture()
            rings = [element for element in shown if ring_share(picture, element) > 0.4]
            seen[:] = rings
            return rings[0] if len(rings) == 1 and rings[0] != moved_from else None
        try:
            return wait_for(one, "one focus ring")
        except AssertionError:
            raise AssertionError(f"no ring moved from {moved_from}: rings on {seen}") from None

    def no_ring(self, shown=PAGE):
        picture = self.capture()
        shares = {element: round(ring_share(picture, element), 2) for element in shown}
        return {element: share for element, share in shares.items() if share > 0.05}

    def press(self, key):
        self.x.press(self.window, key)

    def warning_shown(self):
        return len(self.capture().points_of_colour(BRAND_RED, BELOW_NAVBAR)) < self.red // 2

    def test_enter_at_once_launches(self):
        self.assertEqual(self.no_ring(), {}, "the launch button's focus from the start shows no ring")
        self.press("Return")
        self.assertTrue(any(line.startswith("Exiting now... Just launched Tellvan") for line in self.run_.ended()))
        wait_for(self.run_.tellvan_record.exists, "Tellvan's record")

    def test_tab_goes_round_the_page_with_a_ring_and_never_stops_on_the_view(self):
        seen = []
        for key in ["Tab"] * 4 + ["shift+Tab"] * 4:
            self.press(key)
            seen.append(self.ringed(moved_from=seen[-1] if seen else None))
        self.assertEqual(seen, ["support link", "language menu", "launch button", "support link",
                                "launch button", "language menu", "support link", "launch button"])

    def test_a_click_leaves_no_ring(self):
        self.x.click(self.window, 626, 27)  # the support link
        wait_for(self.run_.opener_record.exists, "the support address opened")
        self.x.run("xdotool", "mousemove", "--window", self.window, "5", "100")
        self.assertEqual(self.no_ring(), {})
        self.press("Tab")  # the keyboard's focus still shows: on from the clicked link
        self.assertEqual(self.ringed(), "language menu")

    def test_escape_opens_the_warning_with_the_focus_inside_kept_there_and_escape_gives_it_back(self):
        self.press("Tab")
        self.assertEqual(self.ringed(), "support link")
        self.press("Escape")
        wait_for(self.warning_shown, "the close warning")
        seen = [self.ringed(WARNING)]
        for key in ("Tab", "Tab", "Tab", "shift+Tab"):
            self.press(key)
            seen.append(self.ringed(WARNING, moved_from=seen[-1]))
        self.assertEqual(seen, ["warning's launch button", "warning's quit button", "warning's launch button",
                                "warning's quit button", "warning's launch button"])
        self.press("Escape")
        wait_for(lambda: not self.warning_shown(), "the warning hidden")
        self.assertEqual(self.ringed(), "support link", "the focus is back where it was")
        self.press("Return")
        wait_for(self.run_.opener_record.exists, "the support address opened from the link that had the focus")
        self.assertIsNone(self.run_.process.poll())

    def test_the_close_box_puts_the_focus_in_the_warning_and_escape_gives_it_back(self):
        self.x.click_close_box(self.window)
        wait_for(self.warning_shown, "the close warning")
        self.assertEqual(self.no_ring(WARNING), {}, "a click opened it: no ring until a key is used")
        self.press("Tab")
        self.assertEqual(self.ringed(WARNING), "warning's quit button")
        self.press("Escape")
        wait_for(lambda: not self.warning_shown(), "the warning hidden")
        self.assertEqual(self.ringed(), "launch button")
        self.press("Return")
        wait_for(self.run_.tellvan_record.exists, "Tellvan's record")


if __name__ == "__main__":
    unittest.main()

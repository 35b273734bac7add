"""The launcher on X screens other than one monitor at scale 1: twice the scale (GDK_SCALE=2), and two
monitors of different sizes joined by Xinerama. Xvfb with openbox; geometry from the X server. The
session and the launcher are an ordinary user's: one the test makes when the tests run as root."""
import os
import subprocess
import unittest
from pathlib import Path

from sharpness import box_of, edge_energy, scaled_onto
from support.launcher_run import LauncherRun
from support.ordinary_user import desktop_user, remove, session_of
from support.product import BRAND_RED
from support.x_session import XSession

PAGE_DIR = Path(os.environ["PAGE_DIR"])
SCREENSHOTS = Path(os.environ.get("SCREENSHOTS", "screenshots"))
SHOW_SIZE = (782, 232)  # what the page asks of Show
LOGO_SHOWN = (60, 30)  # the navigation bar's brand box shows the 104 x 52 logo at this size
SHIELD_SHOWN = (35, 40)


def near(colour, tolerance=40):
    return lambda r, g, b: all(abs(c - k) <= tolerance for c, k in zip((r, g, b), colour))


def is_red_ring(r, g, b):
    return r > 180 and g < 110 and b < 100


def centred(monitor, size):
    (x, y, width, height), (w, h) = monitor, size
    return x + (width - w) // 2, y + (height - h) // 2, w, h


def icon_sizes(path):
    """The widths of an icon file's images, in file order."""
    listing = subprocess.run(["identify", "-format", "%w\n", str(path)], capture_output=True, text=True, check=True,
                             timeout=30).stdout
    return [int(width) for width in listing.split()]


class LauncherOnX:
    """One launcher run on an X session of the subclass's screens, for all of its tests."""
    screens = ((1920, 1080),)
    extra_env = {}

    @classmethod
    def setUpClass(cls):
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        cls.user = desktop_user()
        cls.x = session_of(cls.user, lambda: XSession(cls.screens, user=cls.user))
        cls.run_ = LauncherRun(cls.user)
        try:
            cls.run_.start(dict(cls.x.env, **cls.extra_env))
            cls.window = cls.x.find_window("Quillon")
            cls.picture = cls.x.wait_for(cls.painted, "the page painted")
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def painted(cls):
        """The window's picture once it shows the launch button and the one before was the same: the
        page shows its colours from its first frame, which can come while the window still takes its size
        and its pictures load."""
        picture = cls.x.screenshot(cls.window, SCREENSHOTS / f"{cls.__name__}.png")
        before, cls.last_picture = getattr(cls, "last_picture", None), picture
        settled = before is not None and before.rgb == picture.rgb
        return picture if settled and picture.centre_of_colour(BRAND_RED, picture.height // 4) else None

    @classmethod
    def tearDownClass(cls):
        cls.run_.stop()
        cls.x.close()
        remove(cls.user)

    def outer(self):
        return self.x.wait_for(lambda: self.x.outer_geometry(self.window), "the window's frame")

    def test_toolkit_prints_no_warning(self):
        self.assertEqual(self.run_.complaints(), [])


class ScaleTwo(LauncherOnX, unittest.TestCase):
    """Show's numbers are logical pixels: at scale 2 every one covers two device pixels."""
    extra_env = {"GDK_SCALE": "2"}

    def test_outer_rectangle_is_the_logical_one_of_show_on_twice_as_many_device_pixels(self):
        logical = centred((0, 0, 1920 // 2, 1080 // 2), SHOW_SIZE)
        expected = tuple(2 * n for n in logical)
        outer = self.outer()
        for got, want, what in zip(outer, expected, ("x", "y", "width", "height")):
            self.assertLessEqual(abs(got - want), 1, f"{what}: {outer} instead of {expected}")
        info = self.x.run("xwininfo", "-id", self.window)
        client = [int(line.split(":")[1]) for line in info.splitlines() if line.strip().startswith(("Width", "Height"))]
        self.assertEqual([n % 2 for n in client], [0, 0], f"the page area is not whole logical pixels: {client}")

    def test_logo_is_sharper_than_the_1x_logo_scaled_up(self):
        shown = (2 * LOGO_SHOWN[0], 2 * LOGO_SHOWN[1])
        blurred = scaled_onto(PAGE_DIR / "PNG/logo.png", shown, "#222222", (300, 110), (22, 22),
                              SCREENSHOTS / "logo-1x-scaled-up.png")

        def energy(picture):
            ring = box_of(picture, is_red_ring, (0, 0, 300, 110))
            self.assertIsNotNone(ring, "no logo in the navigation bar")
            middle = (ring[0] + ring[2]) // 2  # the ring's right half and the letters after it
            return edge_energy(picture, (middle, ring[1] + 2, middle + 80, ring[3] - 2))

        sharp, soft = energy(self.picture), energy(blurred)
        self.assertGreater(sharp, 1.2 * soft, f"logo edge energy {sharp:.0f}, the 1x logo scaled up {soft:.0f}")

    def test_shield_is_sharper_than_its_1x_image_scaled_up(self):
        sizes = icon_sizes(PAGE_DIR / "ICO/adminshield.ico")
        one_x = f"{PAGE_DIR / 'ICO/adminshield.ico'}[{sizes.index(SHIELD_SHOWN[1])}]"
        shown = (2 * SHIELD_SHOWN[0], 2 * SHIELD_SHOWN[1])
        blurred = scaled_onto(one_x, shown, "#FF3A1E", (110, 110), (20, 15), SCREENSHOTS / "shield-1x-scaled-up.png")

        def energy(picture, region):
            shield = box_of(picture, lambda r, g, b: near((0x1F, 0x3C, 0x88))(r, g, b) or
                            near((0xF4, 0xC4, 0x30))(r, g, b), region)
            self.assertIsNotNone(shield, "no shield")
            return edge_energy(picture, (shield[0] - 3, shield[1] - 3, shield[2] + 3, shield[3] + 3))

        button = box_of(self.picture, near(BRAND_RED, 12), (0, self.picture.height // 4, self.picture.width,
                                                           self.picture.height))
        sharp, soft = energy(self.picture, button), energy(blurred, (0, 0, 110, 110))
        self.assertGreater(sharp, 1.2 * soft, f"shield edge energy {sharp:.0f}, its 1x image scaled up {soft:.0f}")


class TwoMonitors(LauncherOnX, unittest.TestCase):
    """The first monitor is the primary one, and smaller than the second."""
    screens = ((1280, 1024), (1920, 1080))

    def test_window_is_centred_on_the_primary_monitor(self):
        self.assertEqual(self.outer(), centred((0, 0, 1280, 1024), SHOW_SIZE))


if __name__ == "__main__":
    unittest.main()

"""Large text: the desktop's text scale set as desktops set it (Xft/DPI through XSETTINGS, here by
xsettingsd) at 1, 1.25, 1.5 and 2. The window grows with the page, the page's parts lie inside its
client area (their bounds read through AT-SPI), and a click at the launch button's centre launches."""
import math
import os
import subprocess
import tempfile
import unittest
from pathlib import Path

from atspi_session import OnXWithAccessibilityBus, find
from support.launcher_run import LauncherRun
from support.machine import end, wait_for
from support.product import BRAND_RED

SCREENSHOTS = Path(os.environ.get("SCREENSHOTS", "screenshots"))
SCREEN = (1920, 1080)
SHOW_SIZE = (782, 232)  # what the page asks of Show
SCALES = (1.0, 1.25, 1.5, 2.0)


class DesktopTextScale:
    """xsettingsd serving Xft/DPI = 96 dpi times the scale (in 1024ths, as XSETTINGS has it)."""

    def __init__(self, x, scale):
        self.x = x
        self.dpi = round(96 * scale * 1024)
        self.config = tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False)
        self.config.write(f"Xft/DPI {self.dpi}\n")
        self.config.close()
        self.process = subprocess.Popen(["xsettingsd", "-c", self.config.name], env=x.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: f"Xft/DPI {self.dpi}" in x.run("dump_xsettings"), "xsettingsd's settings on the display")

    def close(self):
        end(self.process)
        os.unlink(self.config.name)


def client_rect(x, window):
    """(x, y, width, height) of the window's client area on the screen."""
    info = x.run("xwininfo", "-id", window)
    value = {line.split(":")[0].strip(): line.split(":")[1].strip() for line in info.splitlines() if ":" in line}
    return tuple(int(value[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def inside(box, area):
    (x, y, w, h), (ax, ay, aw, ah) = box, area
    return w > 0 and h > 0 and x >= ax and y >= ay and x + w <= ax + aw and y + h <= ay + ah


class TextScale(OnXWithAccessibilityBus, unittest.TestCase):
    screens = (SCREEN,)

    def test_the_window_fits_its_page_and_the_launch_button_works_at_every_text_scale(self):
        for scale in SCALES:
            with self.subTest(scale=scale):
                self.check(scale)

    def check(self, scale):
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        settings = DesktopTextScale(self.x, scale)
        run = LauncherRun()
        try:
            run.start(run.drive.env(DISPLAY=self.x.display, **self.bus.env()))
            self.check_run(run, scale)
        finally:
            run.stop()
            settings.close()

    def check_run(self, run, scale):
        window = self.x.find_window("Quillon")
        picture_path = SCREENSHOTS / f"text-scale-{scale}.png"
        wait_for(lambda: self.x.screenshot(window, picture_path).centre_of_colour(BRAND_RED, 60), "the page painted")

        client = client_rect(self.x, window)
        document = wait_for(lambda: find(self.bus.application(run.process.pid), role="document web"), "the document")
        parts = {
            "launch button": find(document, element_id="buttonLaunchQuillon"),
            "support link": find(document, element_id="linkSupport"),
            "language menu": find(document, role="combo box"),
        }
        bounds = {name: self.extents(part) for name, part in parts.items()}
        heading = find(document, role="heading").queryText()
        bounds["whole heading"] = tuple(heading.getRangeExtents(0, heading.characterCount,
                                                                self.bus.pyatspi.DESKTOP_COORDS))
        outside = {name: box for name, box in bounds.items() if not inside(box, client)}
        self.assertEqual(outside, {}, f"parts outside the client area {client} at {scale}: see {picture_path}")
        # The page is drawn larger by the scale: the 48-pixel button is 48 x scale high.
        self.assertAlmostEqual(bounds["launch button"][3], 48 * scale, delta=1.5)
        width, height = (math.ceil(n * scale) for n in SHOW_SIZE)
        expected = ((SCREEN[0] - width) // 2, (SCREEN[1] - height) // 2, width, height)
        self.assertEqual(self.x.outer_geometry(window), expected, "Show's size grown by the text scale, centred")

        bx, by, bw, bh = bounds["launch button"]
        self.x.click(window, bx + bw // 2 - client[0], by + bh // 2 - client[1])
        self.assertEqual(run.ended()[-1][:42], "Exiting now... Just launched Tellvan throu")
        wait_for(run.tellvan_record.exists, "Tellvan's record")

    def extents(self, accessible):
        box = accessible.queryComponent().getExtents(self.bus.pyatspi.DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height


if __name__ == "__main__":
    unittest.main()

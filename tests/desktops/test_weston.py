"""The launcher under weston's headless backend, run as an ordinary user: a Wayland display with an
output but no seat at all, so no keyboard or pointer could ever reach a window."""
import unittest

from support.launcher_run import LauncherRun
from support.machine import needs_root
from support.ordinary_user import TestUser
from wayland_session import Weston


@needs_root("create the ordinary user the compositor runs as")
class SeatlessWeston(unittest.TestCase):
    """weston's headless backend offers an output but no seat: nobody could use a window there."""

    def setUp(self):
        self.user = TestUser()
        self.addCleanup(self.user.remove)
        self.weston = Weston(self.user)
        self.addCleanup(self.weston.close)
        self.run_ = LauncherRun(self.user)
        self.addCleanup(self.run_.stop)

    def test_the_run_ends_with_its_reason_and_no_toolkit_warning(self):
        self.run_.start(self.weston.client_env())
        lines = self.run_.ended()
        self.assertEqual(self.run_.complaints(), [])
        reason = [line for line in lines if line.startswith("The launcher window could not be opened")]
        self.assertEqual(len(reason), 1, lines)
        self.assertIn("no seat", reason[0])


if __name__ == "__main__":
    unittest.main()

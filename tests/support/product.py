"""The facts of the build under test that the tests check: its version, from the build itself,
and what its page shows."""
import os

# The build's version (TELLVANLAUNCHER_VERSION_MAJOR ... _REVISION), handed over by ctest.
VERSION = os.environ["TELLVANLAUNCHER_VERSION"]

# The brand's red (resources/page/CSS/brand.css): the launch button, the logo's letter.
BRAND_RED = (0xFF, 0x3A, 0x1E)
# The navigation bar (and the logo's red letter) ends above this row of the page.
BELOW_NAVBAR = 60
# Where the page's support link leads (the build's TELLVANLAUNCHER_SUPPORT_URL and the page's tags).
SUPPORT_ADDRESS = ("https://support.quillon.example/hc/en-us/?utm_source=qlnx&utm_medium=display"
                   "&utm_campaign=qlnx-support&utm_content=qlnx-tellvanlauncher")

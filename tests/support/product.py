"""The facts of the build under test that the tests check, from the build itself."""
import os

# The build's version (TELLVANLAUNCHER_VERSION_MAJOR ... _REVISION), handed over by ctest.
VERSION = os.environ["TELLVANLAUNCHER_VERSION"]

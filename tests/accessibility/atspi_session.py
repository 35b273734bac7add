"""A private session bus with its own accessibility bus (at-spi-bus-launcher, which starts the AT-SPI
bus and its registry), as a desktop session has them, and what a screen reader reads through it
(pyatspi). Everything started here is ended here, by process group."""
import os
import shutil
import signal
import subprocess
import tempfile
import time

from support.machine import wait_for
from support.x_session import XSession


class OnXWithAccessibilityBus:
    """A test case's X session (openbox on Xvfb) and accessibility bus, for all of its tests."""
    screens = ((1920, 1080),)

    @classmethod
    def setUpClass(cls):
        cls.x = XSession(cls.screens)
        try:
            cls.bus = AccessibilityBus(cls.x)
        except BaseException:
            cls.x.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.bus.close()
        cls.x.close()


class AccessibilityBus:
    def __init__(self, x):
        """For the X session `x`: the launcher publishes the bus's address on its display."""
        # The AT-SPI bus's socket goes into the runtime folder: one of our own, so that buses of
        # tests that run at the same time never meet.
        self.runtime = tempfile.mkdtemp(prefix="atspi-runtime-")
        self.launcher = None
        # Each in a process group of its own, so that what it starts (the AT-SPI bus, the registry,
        # services the launcher asks the session bus for) ends with it.
        self.session = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                        start_new_session=True)
        self.address = self.session.stdout.readline().strip()
        if not self.address:
            self.close()
            raise AssertionError("the session bus did not start")
        self.launcher = subprocess.Popen([os.environ["AT_SPI_BUS_LAUNCHER"], "--launch-immediately"],
                                         env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address,
                                                  DISPLAY=x.display, XDG_RUNTIME_DIR=self.runtime),
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                         start_new_session=True)
        # pyatspi finds the accessibility bus through the session bus, when it is first used.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.address
        import pyatspi  # noqa: E402
        self.pyatspi = pyatspi
        self.listeners = []
        wait_for(self.registry_answers, "the AT-SPI registry")

    def registry_answers(self):
        try:
            self.pyatspi.Registry.getDesktop(0).childCount
            return True
        except Exception:
            return False

    def env(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def close(self):
        for process in (self.launcher, self.session):
            if process is None:
                continue
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            process.wait(timeout=30)
        shutil.rmtree(self.runtime, ignore_errors=True)

    def application(self, pid):
        """The accessible application of this process, once it has one."""
        def found():
            desktop = self.pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    if app is not None and app.get_process_id() == pid:
                        return app
                except Exception:
                    continue
            return None
        return wait_for(found, f"process {pid} on the AT-SPI bus")

    def pump(self, seconds=0.0):
        """Delivers the events that have arrived (for `seconds` more)."""
        from gi.repository import GLib
        deadline = time.monotonic() + seconds
        while True:
            while GLib.MainContext.default().iteration(False):
                pass
            if time.monotonic() >= deadline:
                return
            time.sleep(0.02)

    def listen(self, *kinds):
        """A list that collects the events of these kinds from now on, until forget_listeners."""
        events = []
        self.pyatspi.Registry.registerEventListener(events.append, *kinds)
        self.listeners.append((events.append, kinds))
        return events

    def forget_listeners(self):
        for listener, kinds in self.listeners:
            self.pyatspi.Registry.deregisterEventListener(listener, *kinds)
        self.listeners.clear()


def descendants(accessible):
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def find(accessible, role=None, name=None, element_id=None):
    """The first descendant with this role name, name and id (those given), or None."""
    for child in descendants(accessible):
        try:
            if role is not None and child.getRoleName() != role:
                continue
            if name is not None and child.name != name:
                continue
            if element_id is not None and f"id:{element_id}" not in child.getAttributes():
                continue
            return child
        except Exception:
            continue
    return None


def element_id(accessible):
    """The element's id; None also for an object that is gone."""
    try:
        attributes = accessible.getAttributes()
    except Exception:
        return None
    return next((attribute[3:] for attribute in attributes if attribute.startswith("id:")), None)

"""GNOME Shell (43) as a headless native Wayland compositor, no XWayland, run as an ordinary user
the test creates: on a session bus of its own, with a system bus of its own for what it asks there
(it finds no logind, accounts or power service on it and does without), its settings in a key
file the test writes (GSETTINGS_BACKEND=keyfile, read by the clients too), and a small extension
of the tests' (gnome_shell_probe/) that tells the test what the shell knows of its windows and
clicks through a virtual pointer of the shell's own. Everything started here is ended here."""
import json
import os
import shutil
import signal
import subprocess
import time
from pathlib import Path

from support.machine import end, wait_for
from wayland_session import Compositor

# Minimise and maximise listed, the close box first (its place shows that the layout was read).
BUTTON_LAYOUT = "close,minimize,maximize:menu"
PROBE = Path(__file__).resolve().parent / "gnome_shell_probe"
PROBE_UUID = json.loads((PROBE / "metadata.json").read_text())["uuid"]
PROBE_PATH = "/org/tellvanlauncher/WindowProbe"
A11Y_BUS_SERVICE = Path("/usr/share/dbus-1/services/org.a11y.Bus.service")
# A bus that lets its clients do anything: it serves the shell and the test's clients, nothing
# else of the machine. It starts only the services in the folder it names: for the session bus,
# the accessibility bus alone (the shell would start the calendar, the portals, gvfs ...).
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>{type}</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/>
  </policy>
</busconfig>
"""


def descendants(pid):
    """The process ids of the processes below `pid`, its children's children included."""
    parents = {}
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            parents[int(stat.parent.name)] = int(stat.read_text().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
    found, below = [], [pid]
    while below:
        children = [child for child, parent in parents.items() if parent in below]
        found += children
        below = children
    return found


def end_by_pid(pids):
    """Ends processes that are not this process's children: asked first, killed after 10 s."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and any(Path(f"/proc/{pid}").exists() for pid in pids):
            time.sleep(0.1)


def settings_keyfile(button_layout):
    """The settings the shell and its clients read: the probe enabled, no welcome tour, and the
    title bar's button layout."""
    return ("[org/gnome/shell]\n"
            f"enabled-extensions=['{PROBE_UUID}']\n"
            "welcome-dialog-last-shown-version='99'\n"
            "[org/gnome/desktop/wm/preferences]\n"
            f"button-layout='{button_layout}'\n")


class GnomeShell(Compositor):
    """gnome-shell --headless --wayland --no-x11 on one virtual 1920 x 1080 monitor."""

    def __init__(self, user, button_layout=BUTTON_LAYOUT, width=1920, height=1080):
        super().__init__(user)
        self.started = []
        self.outliving = []
        self.config, self.data = user.home / "config", user.home / "data"
        keyfile = self.config / "glib-2.0" / "settings" / "keyfile"
        keyfile.parent.mkdir(parents=True)
        keyfile.write_text(settings_keyfile(button_layout))
        # A system-wide extension, in a data folder of the shell's own: for a user's own the shell
        # would ask the extensions' web site for updates.
        self.shell_data = user.home / "shell-data"
        shutil.copytree(PROBE, self.shell_data / "gnome-shell" / "extensions" / PROBE_UUID)
        services = user.home / "session-services"
        services.mkdir()
        shutil.copy(A11Y_BUS_SERVICE, services)
        self.data.mkdir()
        for path in (self.config, self.data, self.shell_data, services):
            user.own(path)
        system_socket, session_socket = user.runtime_dir / "system_bus_socket", user.runtime_dir / "bus"
        self.session_bus = f"unix:path={session_socket}"
        self.log = open(user.home / "gnome-shell.log", "wb")
        try:
            self.bus("system", system_socket, user.home / "no-services")
            self.bus("session", session_socket, services)
            self.process = user.popen(["gnome-shell", "--headless", "--wayland", "--no-x11", "--virtual-monitor",
                                       f"{width}x{height}", "--wayland-display=wayland-tlgnome"],
                                      self.env(DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={system_socket}",
                                               XDG_DATA_DIRS=f"{self.shell_data}:/usr/local/share:/usr/share"),
                                      stdout=self.log, stderr=self.log)
            self.wait_for_socket()
            wait_for(lambda: self.alive() and self.probe("Windows") is not None, "the shell's window probe",
                     timeout=60)
        except BaseException:
            self.close()
            raise

    def bus(self, kind, socket, services):
        config = self.user.home / f"{kind}-bus.conf"
        config.write_text(BUS_CONFIG.format(type=kind, socket=socket, services=services))
        self.started.append(self.user.popen(["dbus-daemon", "--nofork", "--nopidfile", f"--config-file={config}"],
                                            self.user.env(), stdout=subprocess.DEVNULL, stderr=self.log))
        wait_for(socket.exists, f"the {kind} bus")

    def env(self, **extra):
        return self.user.env(DBUS_SESSION_BUS_ADDRESS=self.session_bus, XDG_CONFIG_HOME=str(self.config),
                             XDG_DATA_HOME=str(self.data), GSETTINGS_BACKEND="keyfile", **extra)

    def client_env(self, **extra):
        """A client's environment: the shell's Wayland display, session bus and settings; no X server."""
        return self.env(WAYLAND_DISPLAY=self.display, **extra)

    def alive(self):
        if self.process.poll() is not None:
            raise AssertionError(f"gnome-shell ended with {self.process.returncode}: {self.log_tail()}")
        return True

    def log_tail(self):
        self.log.flush()
        return (self.user.home / "gnome-shell.log").read_text(errors="replace")[-3000:]

    def probe(self, method, *args):
        """The probe's answer (its text), or None while it is not on the bus."""
        done = self.user.run(["dbus-send", "--session", "--dest=org.gnome.Shell", "--print-reply=literal",
                              PROBE_PATH, f"org.tellvanlauncher.WindowProbe.{method}", *args], self.env())
        return done.stdout.decode().strip() if done.returncode == 0 else None

    def windows(self):
        return json.loads(self.probe("Windows") or "[]")

    def find_window(self, title):
        try:
            return wait_for(lambda: next((w for w in self.windows() if w["title"] == title), None),
                            f"a window titled {title}")
        except AssertionError as failure:
            raise AssertionError(f"{failure}; windows: {self.windows()}; shell: {self.log_tail()}") from None

    def window(self, pid):
        return next((w for w in self.windows() if w["pid"] == pid), None)

    def screenshot(self, rect, path):
        """That part of the screen, kept at `path` (the shell writes it as the user: it is taken
        into the user's home first)."""
        x, y, width, height = rect
        taken = self.user.home / "screenshot.png"
        assert self.probe("Screenshot", *(f"int32:{n}" for n in rect), f"string:{taken}") is not None, \
            "the probe took no screenshot"
        shutil.move(taken, path)
        return self.picture(path, width, height)

    def click(self, x, y):
        assert self.probe("Click", f"int32:{x}", f"int32:{y}") is not None, "the probe took no click"

    def press_key(self, name):
        assert self.probe("PressKey", f"string:{name}") is not None, "the probe took no key"

    def wait_for_window(self, title):
        self.find_window(title)

    def go_away(self):
        # The shell starts ibus-daemon (and it its engines), which outlive the shell.
        self.outliving += descendants(self.process.pid)
        super().go_away()

    def close(self):
        if self.process is not None and self.process.poll() is None:
            self.go_away()
        end_by_pid(self.outliving)
        self.outliving = []
        for process in reversed(self.started):
            end(process)
        self.started = []
        self.log.close()

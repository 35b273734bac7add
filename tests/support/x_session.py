"""A private X display (Xvfb) with a window manager (openbox), and what a person does on it.

The session and the reads of windows are the C++ harness's (x_session.h), reached through
x_session_tool (X_SESSION_TOOL); what a person does (clicks, keys, screenshots) is here."""
import os
import subprocess
from pathlib import Path

from .machine import wait_for
from .ordinary_user import popen_as, session_env

TOOL = os.environ["X_SESSION_TOOL"]


class XDisplay:
    """The windows of one X display and what a person does there; `env` names the display."""

    def __init__(self, env):
        self.env = env

    def run(self, *command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=30).stdout

    def read(self, *question):
        """The C++ harness's answer, or None when it found nothing."""
        answer = subprocess.run([TOOL, *question], env=self.env, capture_output=True, text=True, timeout=60)
        return answer.stdout.strip() if answer.returncode == 0 else None

    wait_for = staticmethod(wait_for)

    def find_window(self, title):
        return self.wait_for(lambda: self.read("window", title, "viewable"), f"a window titled {title}")

    def is_viewable(self, window):
        return self.read("viewable", window) == "yes"

    def outer_geometry(self, window):
        """(x, y, width, height) of the window with its frame, as the window manager placed it."""
        answer = self.read("outer-geometry", window)
        if answer is None:
            raise AssertionError(f"no geometry of window {window}")
        x, y, width, height = (int(n) for n in answer.split())
        return x, y, width, height

    def ping(self, window):
        """The milliseconds the window took to answer a _NET_WM_PING, or None after 5 s."""
        answer = self.read("ping", window)
        return int(answer) if answer is not None else None

    def screenshot(self, window, path):
        """The window's picture, kept at `path`."""
        return self.take_picture(["-window", window], path)

    def screen_shot(self, crop, path):
        """A part of the screen, (x, y, width, height), kept at `path`."""
        x, y, width, height = crop
        return self.take_picture(["-window", "root", "-crop", f"{width}x{height}+{x}+{y}"], path)

    def take_picture(self, what, path):
        """What `import` takes, kept at `path`. It is taken into a file of this process's own and
        then moved there, so that tests running at once that keep theirs at one path do not read
        each other's half-written file."""
        path = Path(path)
        taken = path.with_name(f".{os.getpid()}-{path.name}")
        subprocess.run(["import", *what, str(taken)], env=self.env, check=True, timeout=30)
        raw = subprocess.run(["convert", str(taken), "-depth", "8", "rgb:-"], capture_output=True, check=True,
                             timeout=30).stdout
        size = subprocess.run(["identify", "-format", "%w %h", str(taken)], capture_output=True, text=True,
                              check=True, timeout=30).stdout.split()
        os.replace(taken, path)
        return Picture(int(size[0]), int(size[1]), raw)

    def click(self, window, x, y):
        self.run("xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1")

    def click_at(self, x, y):
        """A click at a point of the screen."""
        self.run("xdotool", "mousemove", str(x), str(y), "click", "1")

    def click_close_box(self, window):
        """Clicks the close button at the right end of openbox's title bar."""
        x, y, width, _ = self.outer_geometry(window)
        self.click_at(x + width - 11, y + 9)

    def press(self, window, key):
        self.run("xdotool", "windowactivate", "--sync", window)
        self.press_key(key)

    def press_key(self, key):
        """A key pressed for the window that has the focus."""
        self.run("xdotool", "key", key)


class XSession(XDisplay):
    def __init__(self, screens=((1920, 1080),), window_manager="openbox", user=None):
        """One monitor per (width, height); more than one are joined by Xinerama, the first primary.
        The window manager is openbox, mutter, kwin or xfwm4; all but openbox come with a session bus.
        The X server, the window manager and the bus are the user's when one is given (support.
        ordinary_user), as a person's session is, and `env` is then that user's."""
        # The tool ends the session when its standard input closes, also when this process dies.
        monitors = [f"{width}x{height}" for width, height in screens]
        self.window_manager = window_manager
        self.server = popen_as(user, [TOOL, "serve", f"--wm={window_manager}", *monitors], session_env(user),
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready = self.server.stdout.readline().split()
        bus = self.server.stdout.readline().split()
        if len(ready) != 2 or ready[0] != "display" or len(bus) != 2 or bus[0] != "bus":
            self.server.kill()
            self.server.wait(timeout=30)
            raise AssertionError(f"the X session with {window_manager} did not start")
        self.display = ready[1]
        env = session_env(user, DISPLAY=self.display)
        if bus[1] != "none":
            env["DBUS_SESSION_BUS_ADDRESS"] = bus[1]
        super().__init__(env)

    def close(self):
        self.server.stdin.close()
        self.server.wait(timeout=30)


class Picture:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def points_of_colour(self, colour, below=0, tolerance=12):
        """The pixels of about this colour (below a given row)."""
        points = []
        for y in range(below, self.height):
            row = y * self.width * 3
            for x in range(self.width):
                i = row + 3 * x
                if all(abs(self.rgb[i + k] - colour[k]) <= tolerance for k in range(3)):
                    points.append((x, y))
        return points

    def centre_of_colour(self, colour, below=0, tolerance=12):
        """The centre of the pixels of about this colour (below a given row), or None."""
        points = self.points_of_colour(colour, below, tolerance)
        if len(points) < 100:
            return None
        xs, ys = [x for x, _ in points], [y for _, y in points]
        return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2

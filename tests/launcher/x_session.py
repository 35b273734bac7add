"""A private X display (Xvfb) with a window manager (openbox), and what a person does on it."""
import os
import subprocess
import time


class XSession:
    def __init__(self, width=1920, height=1080):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
                                      "-nolisten", "tcp"], pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            self.display = ":" + numbers.readline().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.wm = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait_for(lambda: "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), "openbox")

    def close(self):
        for process in (self.wm, self.xvfb):
            process.terminate()
            process.wait(timeout=30)

    def run(self, *command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=30).stdout

    @staticmethod
    def wait_for(condition, what, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            result = condition()
            if result:
                return result
            time.sleep(0.1)
        raise AssertionError(f"timed out waiting for {what}")

    def find_window(self, title):
        def visible():
            ids = self.run("xdotool", "search", "--onlyvisible", "--name", f"^{title}$").split()
            return ids[0] if ids else None
        return self.wait_for(visible, f"a window titled {title}")

    def is_viewable(self, window):
        return "IsViewable" in self.run("xwininfo", "-id", window)

    def outer_geometry(self, window):
        """(x, y, width, height) of the window with its frame, as the window manager placed it."""
        info = {}
        for line in self.run("xwininfo", "-id", window).splitlines():
            key, _, value = line.strip().partition(":")
            info[key] = value.strip()
        extents = self.run("xprop", "-id", window, "_NET_FRAME_EXTENTS").split("=")[-1]
        left, right, top, bottom = (int(n) for n in extents.split(","))
        x, y = int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"])
        width, height = int(info["Width"]), int(info["Height"])
        return x - left, y - top, width + left + right, height + top + bottom

    def screenshot(self, window, path):
        subprocess.run(["import", "-window", window, str(path)], env=self.env, check=True, timeout=30)
        raw = subprocess.run(["convert", str(path), "-depth", "8", "rgb:-"], capture_output=True, check=True,
                             timeout=30).stdout
        size = subprocess.run(["identify", "-format", "%w %h", str(path)], capture_output=True, text=True,
                              check=True, timeout=30).stdout.split()
        return Picture(int(size[0]), int(size[1]), raw)

    def click(self, window, x, y):
        self.run("xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1")

    def click_close_box(self, window):
        """Clicks the close button at the right end of openbox's title bar."""
        x, y, width, _ = self.outer_geometry(window)
        self.run("xdotool", "mousemove", str(x + width - 11), str(y + 9), "click", "1")

    def press(self, window, key):
        self.run("xdotool", "windowactivate", "--sync", window)
        self.run("xdotool", "key", key)


class Picture:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def centre_of_colour(self, colour, below=0, tolerance=12):
        """The centre of the pixels of about this colour (below a given row), or None."""
        xs, ys = [], []
        for y in range(below, self.height):
            row = y * self.width * 3
            for x in range(self.width):
                i = row + 3 * x
                if all(abs(self.rgb[i + k] - colour[k]) <= tolerance for k in range(3)):
                    xs.append(x)
                    ys.append(y)
        if len(xs) < 100:
            return None
        return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2

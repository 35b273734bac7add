"""Headless Wayland compositors from Debian, run as an ordinary user the test creates: sway (with a
virtual pointer and keyboard to drive it) and weston. Everything started here is ended here, by
process id, and the user and its folders are removed afterwards."""
import glob
import json
import os
import subprocess
import time
from pathlib import Path

from support.machine import end, wait_for
from support.x_session import Picture

VIRTUAL_POINTER = os.environ.get("VIRTUAL_POINTER", "virtual_pointer")


class Compositor:
    """What sway and weston share: the user, the socket, clients' environment, screenshots."""

    def __init__(self, user):
        self.user = user
        self.process = None
        self.display = None

    def wait_for_socket(self):
        def socket():
            if self.process.poll() is not None:
                raise AssertionError(f"{type(self).__name__} ended with {self.process.returncode}")
            names = [Path(p).name for p in glob.glob(str(self.user.runtime_dir / "wayland-*"))
                     if not p.endswith(".lock")]
            return names[0] if names else None
        self.display = wait_for(socket, "the compositor's socket")

    def client_env(self, **extra):
        """A client's environment: only the Wayland display is offered, no X server."""
        return self.user.env(WAYLAND_DISPLAY=self.display, **extra)

    @staticmethod
    def picture(path, width, height):
        """The PNG the compositor took, of that size, as a Picture."""
        raw = subprocess.run(["convert", str(path), "-depth", "8", "rgb:-"], capture_output=True, check=True,
                             timeout=30).stdout
        return Picture(width, height, raw)

    def go_away(self):
        """Ends the compositor now, as at a logout (close still tidies up)."""
        end(self.process)

    def close(self):
        if self.process is not None:
            end(self.process)


class Sway(Compositor):
    """sway on its headless backend, one output, with new windows floating as on a stacking desktop."""

    def __init__(self, user, width=1920, height=1080):
        super().__init__(user)
        self.width, self.height = width, height
        config = user.home / "sway.conf"
        config.write_text("xwayland disable\n"
                          f"output HEADLESS-1 resolution {width}x{height} position 0 0\n"
                          "focus_follows_mouse no\n"
                          'for_window [title=".*"] floating enable\n')
        user.own(config)
        env = user.env(WLR_BACKENDS="headless", WLR_HEADLESS_OUTPUTS="1", WLR_LIBINPUT_NO_DEVICES="1",
                       WLR_RENDERER="pixman")
        self.log = open(user.home / "sway.log", "wb")
        self.process = user.popen(["sway", "--config", str(config)], env, stdout=self.log, stderr=self.log)
        self.wait_for_socket()
        self.ipc = wait_for(lambda: glob.glob(str(user.runtime_dir / "sway-ipc.*.sock")), "sway's IPC socket")[0]
        # The seat has a pointer from the start, as a desktop's has: clients bind it when they connect.
        self.pointer = VirtualPointer(self)

    def go_away(self):
        self.pointer.close()
        self.pointer = None
        super().go_away()

    def wait_for_window(self, title):
        self.find_view(title)

    def close(self):
        if getattr(self, "pointer", None) is not None:
            self.pointer.close()
        super().close()
        self.log.close()

    def swaymsg(self, *args):
        done = self.user.run(["swaymsg", "--raw", *args], self.client_env(SWAYSOCK=self.ipc))
        return json.loads(done.stdout or b"null")

    def views(self):
        """Every application window in the tree."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.swaymsg("-t", "get_tree"))
        return found

    def find_view(self, title):
        try:
            return wait_for(lambda: next((v for v in self.views() if v.get("name") == title and v.get("visible")),
                                         None), f"a window titled {title}")
        except AssertionError as failure:
            seen = [(v.get("name"), v.get("app_id"), v.get("visible"), v.get("rect")) for v in self.views()]
            raise AssertionError(f"{failure}; windows: {seen}") from None

    def view(self, con_id):
        return next((v for v in self.views() if v["id"] == con_id), None)

    @staticmethod
    def content_rect(view):
        """(x, y, width, height) of the client's surface on the output."""
        outer, inner = view["rect"], view["window_rect"]
        return outer["x"] + inner["x"], outer["y"] + inner["y"], inner["width"], inner["height"]

    def screenshot(self, rect, path):
        x, y, width, height = rect
        shot = self.user.run(["grim", "-g", f"{x},{y} {width}x{height}", "-t", "png", "-"], self.client_env())
        Path(path).write_bytes(shot.stdout)
        return self.picture(path, width, height)

    def close_view(self, view):
        """What a close box asks: the compositor sends the window its close request."""
        self.swaymsg(f"[con_id={view['id']}]", "kill")

    def press_key(self, key):
        # The virtual keyboard exists only while wtype runs: it waits before the key until the
        # focused window has been told of the new keyboard.
        self.user.run(["wtype", "-s", "600", "-k", key, "-s", "200"], self.client_env())

    def mouse(self):
        return self.pointer


class VirtualPointer:
    """The compositor's virtual pointer, driven through the virtual_pointer helper."""

    def __init__(self, sway):
        self.process = sway.user.popen([VIRTUAL_POINTER, str(sway.width), str(sway.height)], sway.client_env(),
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.expect("ready")

    def expect(self, word):
        line = self.process.stdout.readline().strip()
        assert line == word, f"virtual pointer said {line!r}, not {word!r}"

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        self.expect("ok")

    def move(self, x, y):
        self.send(f"move {x} {y}")

    def press(self):
        self.send("press")

    def release(self):
        self.send("release")

    def click(self, x, y):
        self.move(x, y)
        time.sleep(0.1)
        self.press()
        self.release()

    def close(self):
        self.process.stdin.close()
        end(self.process)
        self.process.stdout.close()


class Weston(Compositor):
    """weston on its headless backend: an output but no seat at all (no keyboard, no pointer)."""

    def __init__(self, user):
        super().__init__(user)
        self.log = open(user.home / "weston.log", "wb")
        self.process = user.popen(["weston", "--backend=headless-backend.so", "--socket=wayland-tlway",
                                   "--idle-time=0", "--no-config"], user.env(), stdout=self.log, stderr=self.log)
        self.wait_for_socket()

    def close(self):
        super().close()
        self.log.close()

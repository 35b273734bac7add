"""KDE Plasma's compositor, kwin_wayland with its Breeze frame, nested in an Xvfb of its own: its
X11 backend shows the output as a window on that X server, which also carries the person's pointer
and keyboard to kwin. A private session bus and runtime folder; with XWayland for Plasma's default
session. What kwin offers each window, and where it put it, is read by a KWin script loaded through
kwin's own D-Bus interface. Everything started here is ended here, by process id."""
import itertools
import json
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

from support.machine import end, wait_for
from support.ordinary_user import own, popen_as, run_as, session_env
from support.x_session import XDisplay

KWIN_WAYLAND = "/usr/bin/kwin_wayland"
SCRIPT_MARK = "tl-windows"
# What the script says of each window: kwin's own properties, geometries as [x, y, width, height].
WINDOWS_SCRIPT = """
var found = [];
var windows = workspace.clientList();
for (var i = 0; i < windows.length; ++i) {
    var w = windows[i], frame = w.frameGeometry, buffer = w.bufferGeometry;
    found.push({id: String(w.internalId), caption: w.caption, pid: w.pid, x11: w.windowId || 0,
                closeable: w.closeable, minimizable: w.minimizable, maximizable: w.maximizable,
                resizeable: w.resizeable, minimized: w.minimized, unresponsive: w.unresponsive,
                frame: [frame.x, frame.y, frame.width, frame.height],
                buffer: [buffer.x, buffer.y, buffer.width, buffer.height]});
}
print("%s %s " + JSON.stringify(found));
"""


def kwin_program(folder):
    """/usr/bin/kwin_wayland where it can be run, else a copy of it without its file capability.
    Debian gives the binary cap_sys_resource (to raise its scheduling priority); where that
    capability is outside the bounding set, as in a container, the kernel refuses to run it. The
    copy keeps the name: kwin's own Qt platform plugin loads only into a program whose path ends
    in kwin_wayland."""
    try:
        subprocess.run([KWIN_WAYLAND, "--version"], capture_output=True, timeout=60, check=True)
        return KWIN_WAYLAND
    except PermissionError:
        copy = folder / "kwin_wayland"
        shutil.copyfile(KWIN_WAYLAND, copy)  # the contents only: file capabilities stay behind
        copy.chmod(0o755)
        return str(copy)


class KWinWayland:
    """kwin_wayland on a width x height output; `xwayland` adds XWayland, whose display clients get.
    The X server it runs in, its bus and kwin itself are the user's when one is given (support.
    ordinary_user), as a person's session is; `env` is then that user's."""

    def __init__(self, xwayland=False, width=1920, height=1080, user=None):
        self.user = user
        self.folder = Path(tempfile.mkdtemp(prefix="tl-kwin-"))
        self.processes = []
        self.queries = itertools.count()
        try:
            self.start(xwayland, width, height)
        except BaseException:
            self.close()
            raise

    def start(self, xwayland, width, height):
        runtime = self.folder / "run"
        runtime.mkdir(mode=0o700)
        own(self.user, self.folder)
        self.base_env = session_env(self.user, HOME=str(self.folder), XDG_RUNTIME_DIR=str(runtime),
                                    XDG_CONFIG_HOME=str(self.folder / ".config"),
                                    XDG_CACHE_HOME=str(self.folder / ".cache"),
                                    XDG_DATA_HOME=str(self.folder / ".local" / "share"))
        self.host = XDisplay(dict(self.base_env, DISPLAY=self.started_x_server(width, height)))
        self.bus = self.first_line(["dbus-daemon", "--session", "--nofork", "--print-address=1"], "bus")
        self.base_env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        self.socket = f"tl-kwin-{os.getpid()}"
        self.log_path = self.folder / "kwin.log"
        self.log = open(self.log_path, "wb")
        argv = [kwin_program(self.folder), "--x11-display", self.host.env["DISPLAY"], "--socket", self.socket,
                "--width", str(width), "--height", str(height)]
        if xwayland:
            # The program kwin starts once it is up (one word: kwin reads the words after it as
            # programs too) tells which display XWayland has.
            told = self.folder / "xwayland-display"
            teller = self.folder / "tell-display"
            teller.write_text(f'#!/bin/sh\nprintf "%s" "$DISPLAY" > "{told}.tmp" && mv "{told}.tmp" "{told}"\n')
            teller.chmod(0o755)
            argv += ["--xwayland", str(teller)]
        # The script's print() is a debug message of the "js" category: let through whatever the
        # environment's logging rules say.
        self.kwin = popen_as(self.user, argv, dict(self.base_env, DISPLAY=self.host.env["DISPLAY"],
                                                   QT_LOGGING_RULES="js.debug=true"),
                             stdout=self.log, stderr=subprocess.STDOUT)
        self.processes.append(self.kwin)
        wait_for(lambda: self.windows() is not None, "kwin's scripting interface", timeout=60)
        self.env = dict(self.base_env, WAYLAND_DISPLAY=self.socket)
        if xwayland:
            self.env["DISPLAY"] = wait_for(lambda: told.exists() and told.read_text(), "XWayland's display")
            if self.user is not None:
                # XWayland lets in kwin's user alone; the test's own reads come from root.
                if run_as(self.user, ["xhost", "+si:localuser:root"], self.env).returncode != 0:
                    raise AssertionError("XWayland did not let root in")

    def started_x_server(self, width, height):
        read_end, write_end = os.pipe()
        # No reset when its last client leaves (-noreset), as the harness's X server (x_session.cpp).
        server = popen_as(self.user, ["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
                                      "-screen", "0", f"{width}x{height}x24"], self.base_env, pass_fds=(write_end,),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(server)
        os.close(write_end)
        with os.fdopen(read_end) as told:
            number = told.readline().strip()
        if not number:
            raise AssertionError("Xvfb did not start")
        return f":{number}"

    def first_line(self, argv, what):
        process = popen_as(self.user, argv, self.base_env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           text=True)
        self.processes.append(process)
        line = process.stdout.readline().strip()
        process.stdout.close()
        if not line:
            raise AssertionError(f"the {what} did not start")
        return line

    def close(self):
        for process in reversed(self.processes):
            end(process)
        if getattr(self, "log", None) is not None:
            self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def end_compositor(self):
        """kwin_wayland ends, as at a logout (it ends XWayland with it)."""
        end(self.kwin)

    def kwin_call(self, method, *args):
        # As the session's user: its bus lets no other user in.
        done = run_as(self.user, ["gdbus", "call", "--session", "--dest", "org.kde.KWin", "--object-path", "/Scripting",
                                  "--method", f"org.kde.kwin.Scripting.{method}", *args], self.base_env)
        return done.returncode == 0

    def windows(self):
        """Every window kwin manages, as its script sees them, or None when kwin does not answer."""
        number = next(self.queries)
        token = f"{os.getpid()}-{number}"
        script = self.folder / f"windows-{number}.js"
        script.write_text(WINDOWS_SCRIPT % (SCRIPT_MARK, token))
        name = f"tl-windows-{token}"
        if not self.kwin_call("loadScript", str(script), name):
            return None
        try:
            if not self.kwin_call("start"):
                return None
            mark = f"{SCRIPT_MARK} {token} "
            line = wait_for(lambda: next((line for line in self.finished_log_lines() if mark in line), None),
                            "the script's answer", timeout=10)
            return json.loads(line.split(mark, 1)[1])
        finally:
            self.kwin_call("unloadScript", name)

    def finished_log_lines(self):
        """kwin's log, its lines that are written to their end: the last one may be half written."""
        return self.log_path.read_text(errors="replace").split("\n")[:-1]

    def window(self, title):
        """The window titled exactly `title` that kwin shows, waited for."""
        return wait_for(lambda: next((w for w in self.windows() if w["caption"] == title and not w["minimized"]),
                                     None), f"a window titled {title} under kwin")

    def window_by_id(self, window_id):
        return next((w for w in self.windows() if w["id"] == window_id), None)

    def not_responding_signs(self, pid):
        """What kwin shows of a window it takes for hung: the window marked unresponsive (its
        caption then ends in "(Not Responding)") and any window of another program (its
        "Terminate Application" dialog)."""
        signs = []
        for window in self.windows():
            if window["pid"] != pid:
                signs.append(f"another window: {window['caption']}")
            elif window["unresponsive"] or "Not Responding" in window["caption"]:
                signs.append(f"unresponsive: {window['caption']}")
        return signs


class XWaylandOnKWin(XDisplay):
    """XWayland's display under kwin_wayland, read as an X desktop is; what the person does goes
    through kwin (the pointer and keyboard of the X server it runs in), and pictures are of what
    kwin shows, frame included."""

    def __init__(self, user=None):
        self.kwin = KWinWayland(xwayland=True, user=user)
        super().__init__(self.kwin.env)

    def close(self):
        self.kwin.close()

    def screenshot(self, window, path):
        return self.kwin.host.screen_shot(self.client_rect(window), path)

    def screen_shot(self, crop, path):
        return self.kwin.host.screen_shot(crop, path)

    def frame_extents(self, window):
        """(left, right, top, bottom), as kwin published them."""
        text = self.run("xprop", "-id", window, "_NET_FRAME_EXTENTS")
        return tuple(int(n) for n in text.split("=", 1)[1].split(","))

    def client_rect(self, window):
        """(x, y, width, height) of the window's own area on the screen, inside kwin's frame."""
        x, y, width, height = self.outer_geometry(window)
        left, right, top, bottom = self.frame_extents(window)
        return x + left, y + top, width - left - right, height - top - bottom

    def click(self, window, x, y):
        left, top, _, _ = self.client_rect(window)
        self.kwin.host.click_at(left + x, top + y)

    def click_at(self, x, y):
        self.kwin.host.click_at(x, y)

    def press_key(self, key):
        self.kwin.host.press_key(key)


class WaylandOnKWin:
    """kwin_wayland with no X server offered: its windows are kwin's, named by kwin's id of them;
    what the person does goes through kwin, and pictures are of what kwin shows."""

    def __init__(self, user=None):
        self.kwin = KWinWayland(user=user)
        self.env = self.kwin.env

    def close(self):
        self.kwin.close()

    def find_window(self, title):
        return self.kwin.window(title)["id"]

    def geometry(self, window, which):
        found = self.kwin.window_by_id(window)
        if found is None:
            raise AssertionError(f"no window {window} under kwin")
        return tuple(int(n) for n in found[which])

    def outer_geometry(self, window):
        return self.geometry(window, "frame")

    def screenshot(self, window, path):
        return self.kwin.host.screen_shot(self.geometry(window, "buffer"), path)

    def screen_shot(self, crop, path):
        return self.kwin.host.screen_shot(crop, path)

    def click(self, window, x, y):
        left, top, _, _ = self.geometry(window, "buffer")
        self.kwin.host.click_at(left + x, top + y)

    def click_at(self, x, y):
        self.kwin.host.click_at(x, y)

    def press_key(self, key):
        self.kwin.host.press_key(key)

"""Asks the accessibility bus about one program's windows, as a screen reader does, and says how
long the answers took: `atspi_probe.py PID [--buttons]` prints one JSON object (seconds, and per
top-level window its name, role and, with --buttons, the push buttons inside it with their name
and rectangle in the window, and the page's rectangle there), or {"error": ...}. The seconds are
those of the questions put once the probe is on the bus: its own start (the interpreter, the
bindings, the connection) is not the program's answer."""
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def rectangle(accessible):
    extents = accessible.get_extents(Atspi.CoordType.WINDOW)
    return {"x": extents.x, "y": extents.y, "width": extents.width, "height": extents.height}


def collect_buttons(accessible, found, depth=0):
    """Adds the push buttons to `found`; true when the page is inside."""
    if accessible is None or depth > 12:
        return False
    if accessible.get_role() == Atspi.Role.DOCUMENT_WEB:  # the page's own buttons are not the window's
        return True
    if accessible.get_role() == Atspi.Role.PUSH_BUTTON:
        found.append({"name": accessible.get_name(), **rectangle(accessible)})
    children = [collect_buttons(accessible.get_child_at_index(i), found, depth + 1)
                for i in range(accessible.get_child_count())]
    return any(children)


def buttons_and_page(window):
    """The window's push buttons and the page's rectangle: that of the window's part that holds
    the page (the page's own rectangle is in the page's coordinates)."""
    found = {"buttons": []}
    for index in range(window.get_child_count()):
        part = window.get_child_at_index(index)
        if collect_buttons(part, found["buttons"]):
            found["page"] = rectangle(part)
    return found


def main(pid):
    Atspi.set_timeout(20000, 20000)
    desktop = Atspi.get_desktop(0)
    started = time.monotonic()
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is None or app.get_process_id() != pid:
            continue
        windows = []
        for number in range(app.get_child_count()):
            window = app.get_child_at_index(number)
            inside = buttons_and_page(window) if "--buttons" in sys.argv else {"buttons": []}
            windows.append({"name": window.get_name(), "role": window.get_role_name(), **inside})
        return {"seconds": time.monotonic() - started, "windows": windows}
    return {"error": f"no application of process {pid} on the accessibility bus"}


if __name__ == "__main__":
    try:
        print(json.dumps(main(int(sys.argv[1]))))
    except Exception as failure:  # the answer says what went wrong, for the test's message
        print(json.dumps({"error": f"{type(failure).__name__}: {failure}"}))

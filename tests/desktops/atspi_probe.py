"""Asks the accessibility bus about one program's windows, as a screen reader does, and says how
long the answers took: `atspi_probe.py PID [--buttons]` prints one JSON object (seconds, and per
top-level window its name, role and, with --buttons, the push buttons inside it with their name
and left edge in the window), or {"error": ...}."""
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def buttons(accessible, depth=0):
    found = []
    # The page's own buttons are not the window's.
    if accessible is None or depth > 12 or accessible.get_role() == Atspi.Role.DOCUMENT_WEB:
        return found
    if accessible.get_role() == Atspi.Role.PUSH_BUTTON:
        extents = accessible.get_extents(Atspi.CoordType.WINDOW)
        found.append({"name": accessible.get_name(), "x": extents.x})
    for index in range(accessible.get_child_count()):
        found.extend(buttons(accessible.get_child_at_index(index), depth + 1))
    return found


def main(pid):
    Atspi.set_timeout(20000, 20000)
    started = time.monotonic()
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is None or app.get_process_id() != pid:
            continue
        windows = []
        for number in range(app.get_child_count()):
            window = app.get_child_at_index(number)
            windows.append({"name": window.get_name(), "role": window.get_role_name(),
                            "buttons": buttons(window) if "--buttons" in sys.argv else []})
        return {"seconds": time.monotonic() - started, "windows": windows}
    return {"error": f"no application of process {pid} on the accessibility bus"}


if __name__ == "__main__":
    try:
        print(json.dumps(main(int(sys.argv[1]))))
    except Exception as failure:  # the answer says what went wrong, for the test's message
        print(json.dumps({"error": f"{type(failure).__name__}: {failure}"}))

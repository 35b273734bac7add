// Notices that the display went away (the X server or the Wayland compositor ended, as at
// logout) before GDK does: GDK would end the process at once (_exit(1)), before the program
// could end its run and write its log.
#pragma once

#include <gdk/gdk.h>

#include <functional>

namespace platform::gtk {

// Calls `gone` once, on the loop's thread, when `display` is lost. Whatever GTK does on the
// display afterwards is without effect. One display per process.
void WatchDisplay(GdkDisplay* display, std::function<void()> gone);

}  // namespace platform::gtk

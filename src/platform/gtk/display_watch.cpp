#include "platform/gtk/display_watch.h"

#include <X11/Xlib.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <wayland-client.h>

#include <utility>

namespace platform::gtk {
namespace {

std::function<void()>& Gone() {
    static std::function<void()> gone;
    return gone;
}

void TellOnce() {
    if (auto gone = std::exchange(Gone(), nullptr)) gone();
}

// Xlib calls the error handler, then the exit handler, when the connection breaks. Neither
// ends the process here: Xlib then fails every later request on the display at once.
int KeepGoing(Display*) { return 0; }
void OnXConnectionLost(Display*, void*) { TellOnce(); }

// The compositor hung up: this source comes before GDK's (a higher priority), which would
// end the process when it next reads from the socket. The loop ends before it is asked again.
gboolean OnWaylandHangUp(gint, GIOCondition, gpointer) {
    TellOnce();
    return G_SOURCE_REMOVE;
}

}  // namespace

void WatchDisplay(GdkDisplay* display, std::function<void()> gone) {
    Gone() = std::move(gone);
    if (GDK_IS_X11_DISPLAY(display)) {
        XSetIOErrorHandler(KeepGoing);
        XSetIOErrorExitHandler(GDK_DISPLAY_XDISPLAY(display), OnXConnectionLost, nullptr);
    } else if (GDK_IS_WAYLAND_DISPLAY(display)) {
        const int fd = wl_display_get_fd(gdk_wayland_display_get_wl_display(display));
        g_unix_fd_add_full(G_PRIORITY_HIGH, fd, static_cast<GIOCondition>(G_IO_HUP | G_IO_ERR), OnWaylandHangUp,
                           nullptr, nullptr);
    }
}

}  // namespace platform::gtk

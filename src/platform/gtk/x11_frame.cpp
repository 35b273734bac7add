/*
 * Exchanges frame and size data with the window manager through Xlib, using the GDK window's own
 * display connection. A request for the extents goes out as a message, and the answer comes back
 * later as a property on the window, so sending and reading are separate calls. Functions given a
 * window do nothing on other backends, where the X11 macros don't apply.
 */
#include "platform/gtk/x11_frame.h"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace platform::gtk {

void RequestFrameExtents(GdkWindow* window) {
    if (!GDK_IS_X11_WINDOW(window)) return;
    Display* display = GDK_WINDOW_XDISPLAY(window);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = GDK_WINDOW_XID(window);
    event.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    event.xclient.format = 32;
    // Window managers listen on the root window with these masks. Nothing waits for a reply.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

std::optional<FrameExtents> ReadFrameExtents(GdkWindow* window) {
    if (!GDK_IS_X11_WINDOW(window)) return std::nullopt;
    Display* display = GDK_WINDOW_XDISPLAY(window);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(display, GDK_WINDOW_XID(window), XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4,
                           False, XA_CARDINAL, &type, &format, &count, &after, &data);
    // Xlib allocates the data, so it is freed on both returns; a null pointer skips XFree.
    const std::unique_ptr<unsigned char, int (*)(void*)> held(data, XFree);
    if (status != Success || type != XA_CARDINAL || format != 32 || count != 4) return std::nullopt;
    // Format 32 items arrive as C longs, 8 bytes each on 64-bit Linux, in the order left, right,
    // top, bottom.
    const auto* values = reinterpret_cast<const long*>(data);
    return FrameExtents{static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                        static_cast<int>(values[3])};
}

void PublishFixedSize(GdkWindow* window, int width, int height) {
    if (!GDK_IS_X11_WINDOW(window)) return;
    Display* display = GDK_WINDOW_XDISPLAY(window);
    XSizeHints hints{};
    long supplied = 0;
    // Setting the hints replaces the whole property, so they are read first; if that fails,
    // nothing is published.
    if (XGetWMNormalHints(display, GDK_WINDOW_XID(window), &hints, &supplied) == 0) return;
    hints.flags |= PMinSize | PMaxSize;
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    XSetWMNormalHints(display, GDK_WINDOW_XID(window), &hints);
}

bool IsFrameExtentsAtom(GdkAtom atom) { return atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"); }

}  // namespace platform::gtk

// The window manager's frame around a window on X11: its extents, as
// _NET_FRAME_EXTENTS has them. Other displays report no frame.
#pragma once

#include <gdk/gdk.h>

#include <optional>

namespace platform::gtk {

struct FrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
    friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};

// Asks the window manager to publish the extents before the window is mapped.
void RequestFrameExtents(GdkWindow* window);

// The extents the window manager published; none yet, or not on X11.
std::optional<FrameExtents> ReadFrameExtents(GdkWindow* window);

// Sets the fixed size (equal minimum and maximum) of the window's size hints to `width` x
// `height` device pixels, leaving the rest of them as they are.
void PublishFixedSize(GdkWindow* window, int width, int height);

// Whether `atom` of a property-notify event is the frame extents.
bool IsFrameExtentsAtom(GdkAtom atom);

}  // namespace platform::gtk

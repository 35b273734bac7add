// The window's frame as the window manager draws it, and the window's placement:
// MoveWindow's rectangle is the outer one, so the client size depends on a frame
// that the window manager may only publish after the window is placed.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "platform/gtk/x11_frame.h"
#include "platform/window.h"

namespace platform::gtk {

class WindowFrame {
public:
    // `window` is realized and outlives this. Decorates it and asks for its frame's extents.
    explicit WindowFrame(GtkWidget* window);

    // The page may still size the window itself (maximise, resize drag); the border alone never does.
    void AllowSizing(bool allowed);

    void Place(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    // Called when the window is mapped or its frame extents change.
    void OnFrameMaybeChanged();
    Rect OuterRect() const;

private:
    struct Placement {
        std::int32_t x, y, width, height;
    };

    // Caption and close box; no sizing border, no minimise or maximise box.
    void DecorateForServerSide();
    void ApplyPlacement();
    GdkWindow* Gdk() const { return gtk_widget_get_window(m_window); }

    GtkWidget* m_window;
    Placement m_placement{};
    bool m_placed = false;
    bool m_frameUnchecked = false;  // placed before the frame's size was known
    FrameExtents m_assumedExtents;
};

}  // namespace platform::gtk

// The window's frame as the window manager draws it, and the window's placement:
// MoveWindow's rectangle is the outer one, in logical pixels, so the client size depends
// on a frame that the window manager may only publish after the window is placed. On
// Wayland the compositor places the window and keeps its frame to itself: only the size
// is asked for, as the client area's.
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

    // What the window manager lets the user do is move and close the window: a fixed size
    // (equal minimum and maximum) and no minimise or maximise function. What the page asks
    // for is let through while it lasts: resizing from the page's drag until the next press
    // in the window, and maximising or minimising while the window is maximised or minimised
    // at the page's request.
    void AllowResizing();
    void EndResizing();
    void AllowMaximizing(bool allowed);
    void AllowMinimizing(bool allowed);

    void Place(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    // Called when the window is mapped and whenever its frame extents change.
    void OnFrameMaybeChanged();
    // Called when the window is mapped.
    void OnMapped();
    // Called with the client size of every configure event.
    void OnConfigured(int width, int height);
    Rect OuterRect() const;

private:
    struct Placement {
        std::int32_t x, y, width, height;
    };
    struct Size {
        int width, height;
    };

    // Caption and close box; no sizing border, no minimise or maximise box.
    void DecorateForServerSide();
    void UpdateFunctions();
    void FitClientToFrame();
    GdkWindow* Gdk() const { return gtk_widget_get_window(m_window); }

    GtkWidget* m_window;
    GdkWindowTypeHint m_closeOnlyType;
    Placement m_placement{};
    bool m_placed = false;
    FrameExtents m_assumedExtents;
    Size m_fit{};
    int m_fitAsksLeft = 0;
    bool m_resizing = false;
    bool m_maximizing = false;
    bool m_minimizing = false;
};

}  // namespace platform::gtk

#include "platform/gtk/window_frame.h"

#include <gdk/gdkx.h>

#include <algorithm>

namespace platform::gtk {

WindowFrame::WindowFrame(GtkWidget* window) : m_window(window) {
    DecorateForServerSide();
    RequestFrameExtents(Gdk());
}

void WindowFrame::DecorateForServerSide() {
    gdk_window_set_decorations(Gdk(),
                               static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
    UpdateFunctions();
}

void WindowFrame::AllowResizing() {
    m_resizing = true;
    UpdateFunctions();
}

void WindowFrame::AllowMaximizing(bool allowed) {
    m_maximizing = allowed;
    UpdateFunctions();
}

void WindowFrame::AllowMinimizing(bool allowed) {
    m_minimizing = allowed;
    UpdateFunctions();
}

void WindowFrame::UpdateFunctions() {
    auto functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
    if (m_resizing || m_maximizing) functions = functions | GDK_FUNC_RESIZE;
    if (m_maximizing) functions = functions | GDK_FUNC_MAXIMIZE;
    if (m_minimizing) functions = functions | GDK_FUNC_MINIMIZE;
    gdk_window_set_functions(Gdk(), static_cast<GdkWMFunction>(functions));
}

namespace {

int ClampPosition(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, -32768, 32767)); }
int ClampSize(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, 1, 16384)); }

// The logical size left for the client area when a frame of `frame` device pixels surrounds it
// inside `outer` logical pixels.
int ClientSize(std::int32_t outer, int frame, int scale) {
    return ClampSize((std::int64_t{outer} * scale - frame) / scale);
}

}  // namespace

// GTK sizes the client area and places the frame. On Wayland a client cannot place its window,
// nor learn its frame: the compositor places it, and the size is the client area's.
void WindowFrame::Place(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    m_placement = {x, y, width, height};
    m_placed = true;
    if (!GDK_IS_X11_WINDOW(Gdk())) {
        gtk_window_resize(GTK_WINDOW(m_window), ClampSize(width), ClampSize(height));
        return;
    }
    ApplyPlacement();
    m_frameUnchecked = !gtk_widget_get_mapped(m_window) || !ReadFrameExtents(Gdk());
}

// Show's rectangle is in logical pixels; the frame's extents come in device pixels.
void WindowFrame::ApplyPlacement() {
    m_assumedExtents = ReadFrameExtents(Gdk()).value_or(FrameExtents{});
    const auto& p = m_placement;
    const auto& e = m_assumedExtents;
    const int scale = gdk_window_get_scale_factor(Gdk());
    gtk_window_move(GTK_WINDOW(m_window), ClampPosition(p.x), ClampPosition(p.y));
    gtk_window_resize(GTK_WINDOW(m_window), ClientSize(p.width, e.left + e.right, scale),
                      ClientSize(p.height, e.top + e.bottom, scale));
}

// The frame became known only after the window was placed: place it again, once.
void WindowFrame::OnFrameMaybeChanged() {
    if (!m_frameUnchecked || !gtk_widget_get_mapped(m_window)) return;
    const auto extents = ReadFrameExtents(Gdk());
    if (!extents) return;  // the window manager has not told yet
    m_frameUnchecked = false;
    if (*extents != m_assumedExtents) ApplyPlacement();
}

Rect WindowFrame::OuterRect() const {
    GdkWindow* gdk = Gdk();
    if (gdk != nullptr && gtk_widget_get_mapped(m_window)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        return {frame.x, frame.y, frame.x + frame.width, frame.y + frame.height};
    }
    if (!m_placed) return {};
    return {m_placement.x, m_placement.y, m_placement.x + m_placement.width, m_placement.y + m_placement.height};
}

}  // namespace platform::gtk

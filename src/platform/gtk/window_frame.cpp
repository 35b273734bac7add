#include "platform/gtk/window_frame.h"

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

// GTK sizes the client area and places the frame.
void WindowFrame::Place(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    m_placement = {x, y, width, height};
    m_placed = true;
    ApplyPlacement();
    m_frameUnchecked = !gtk_widget_get_mapped(m_window) || !ReadFrameExtents(Gdk());
}

void WindowFrame::ApplyPlacement() {
    m_assumedExtents = ReadFrameExtents(Gdk()).value_or(FrameExtents{});
    const auto& p = m_placement;
    const auto& e = m_assumedExtents;
    const auto clampPosition = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, -32768, 32767)); };
    const auto clampSize = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, 1, 16384)); };
    gtk_window_move(GTK_WINDOW(m_window), clampPosition(p.x), clampPosition(p.y));
    gtk_window_resize(GTK_WINDOW(m_window), clampSize(std::int64_t{p.width} - e.left - e.right),
                      clampSize(std::int64_t{p.height} - e.top - e.bottom));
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

#include "platform/gtk/window_frame.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

namespace platform::gtk {
namespace {

bool UnderKWin(GdkWindow* window) {
    if (!GDK_IS_X11_WINDOW(window)) return false;
    const char* name = gdk_x11_screen_get_window_manager_name(gdk_window_get_screen(window));
    return name != nullptr && std::strcmp(name, "KWin") == 0;
}

// The window's type that keeps minimise away where nothing else does. KWin offers minimise
// to every normal or dialog window that takes focus, whatever its hints say, but not to a
// utility window (which it leaves in the task bar, unlike mutter and xfwm4). GTK's own title
// bar, drawn where the compositor draws none (GNOME on Wayland), shows minimise only on a
// normal window, whatever gtk-decoration-layout asks for.
GdkWindowTypeHint CloseOnlyType(GdkWindow* window) {
    return UnderKWin(window) ? GDK_WINDOW_TYPE_HINT_UTILITY : GDK_WINDOW_TYPE_HINT_DIALOG;
}

}  // namespace

WindowFrame::WindowFrame(GtkWidget* window) : m_window(window), m_closeOnlyType(CloseOnlyType(Gdk())) {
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

// The size the page's drag left becomes the fixed size.
void WindowFrame::EndResizing() {
    if (!m_resizing) return;
    m_resizing = false;
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
    gtk_window_resize(GTK_WINDOW(m_window), width, height);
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

// The window manager's functions (Motif hints: mutter, xfwm4, openbox), the size hints (a
// window of fixed size offers no maximise under kwin, mutter and GTK's own title bar) and the
// window's type (minimise under kwin and GTK's own title bar).
void WindowFrame::UpdateFunctions() {
    const bool resizable = m_resizing || m_maximizing;
    auto functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
    if (resizable) functions = functions | GDK_FUNC_RESIZE;
    if (m_maximizing) functions = functions | GDK_FUNC_MAXIMIZE;
    if (m_minimizing) functions = functions | GDK_FUNC_MINIMIZE;
    gdk_window_set_functions(Gdk(), static_cast<GdkWMFunction>(functions));
    if (resizable && !gtk_window_get_resizable(GTK_WINDOW(m_window))) {
        // GTK sends its new size hints only with its next layout; the page's maximise or
        // drag that follows at once must find the window manager knowing it resizable. A
        // Wayland compositor takes them with the surface's next commit, so they are committed
        // now: kwin drops a maximise or resize request of a window whose size is fixed.
        GdkGeometry least{};
        least.min_width = least.min_height = 1;
        gdk_window_set_geometry_hints(Gdk(), &least, GDK_HINT_MIN_SIZE);
        if (GDK_IS_WAYLAND_WINDOW(Gdk())) wl_surface_commit(gdk_wayland_window_get_wl_surface(Gdk()));
    }
    gtk_window_set_resizable(GTK_WINDOW(m_window), resizable);
    const bool pageTakesOver = m_minimizing || m_maximizing;  // mutter maximises no dialog
    // GTK's own title bar reads the type from the GtkWindow.
    gtk_window_set_type_hint(GTK_WINDOW(m_window), pageTakesOver ? GDK_WINDOW_TYPE_HINT_NORMAL : m_closeOnlyType);
    // Wayland carries no window type, and mutter offers minimise (Super+H, its window menu) to
    // every window but a modal dialog. The hint alone, not gtk_window_set_modal: the page's own
    // menus keep their input.
    if (GDK_IS_WAYLAND_WINDOW(Gdk())) gdk_window_set_modal_hint(Gdk(), !pageTakesOver);
}

// A utility window is not given the focus when it appears under KWin: it asks for it.
void WindowFrame::OnMapped() {
    if (m_closeOnlyType == GDK_WINDOW_TYPE_HINT_UTILITY) gtk_window_present(GTK_WINDOW(m_window));
    OnFrameMaybeChanged();
}

namespace {

// How often a fit the window manager answered with another size is asked again.
constexpr int kFitAsks = 3;

int ClampPosition(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, -32768, 32767)); }
int ClampSize(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, 1, 16384)); }

// The logical size left for the client area when a frame of `frame` device pixels surrounds it
// inside `outer` logical pixels.
int ClientSize(std::int32_t outer, int frame, int scale) {
    return ClampSize((std::int64_t{outer} * scale - frame) / scale);
}

// The height of the title bar GTK draws itself where the compositor draws no frame (GNOME
// Shell on Wayland), which GTK adds to the size it is asked for; 0 where there is none.
int OwnTitleBarHeight(GtkWidget* window) {
    int height = 0;
    gtk_container_forall(
        GTK_CONTAINER(window),
        [](GtkWidget* part, gpointer found) {
            if (GTK_IS_HEADER_BAR(part) && gtk_widget_get_visible(part))
                gtk_widget_get_preferred_height(part, nullptr, static_cast<int*>(found));
        },
        &height);
    return height;
}

}  // namespace

// GTK sizes the client area and places the frame's top-left corner. On Wayland a client
// cannot place its window, nor learn a frame the compositor draws: the compositor places it,
// and the size is the client area's, or the outer one where GTK draws the title bar itself.
void WindowFrame::Place(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    m_placement = {x, y, width, height};
    m_placed = true;
    if (!GDK_IS_X11_WINDOW(Gdk())) {
        gtk_window_resize(GTK_WINDOW(m_window), ClampSize(width),
                          ClampSize(std::int64_t{height} - OwnTitleBarHeight(m_window)));
        return;
    }
    m_assumedExtents = ReadFrameExtents(Gdk()).value_or(FrameExtents{});
    gtk_window_move(GTK_WINDOW(m_window), ClampPosition(x), ClampPosition(y));
    FitClientToFrame();
}

// Show's rectangle is in logical pixels; the frame's extents come in device pixels.
void WindowFrame::FitClientToFrame() {
    const auto& e = m_assumedExtents;
    const int scale = gdk_window_get_scale_factor(Gdk());
    m_fit = {ClientSize(m_placement.width, e.left + e.right, scale),
             ClientSize(m_placement.height, e.top + e.bottom, scale)};
    m_fitAsksLeft = kFitAsks;
    gtk_window_resize(GTK_WINDOW(m_window), m_fit.width, m_fit.height);
}

// A fit may be answered with the size the window had: when the window manager's configure
// event with the old size comes after the fit was asked (kwin's, as it takes the window over
// on a busy machine), GTK takes that size for the window manager's answer and writes its
// fixed size back into the size hints, with which the window manager then refuses the fit.
// The fixed size is set to the fit again and the fit asked again, a few times at most: a
// window manager that means to refuse it is not fought.
void WindowFrame::OnConfigured(int width, int height) {
    if (m_fitAsksLeft == 0 || m_resizing || m_maximizing) return;
    if (width == m_fit.width && height == m_fit.height) {
        m_fitAsksLeft = 0;
        return;
    }
    --m_fitAsksLeft;
    const int scale = gdk_window_get_scale_factor(Gdk());
    PublishFixedSize(Gdk(), m_fit.width * scale, m_fit.height * scale);
    gdk_window_resize(Gdk(), m_fit.width, m_fit.height);
}

// A frame that became known, or changed, after the window was placed leaves the frame's
// corner where it is and changes the client size, so that the outer rectangle stays Show's.
// The window manager may publish the extents only once it maps the window (kwin does).
void WindowFrame::OnFrameMaybeChanged() {
    if (!m_placed || m_resizing || m_maximizing || !gtk_widget_get_mapped(m_window)) return;
    const auto extents = ReadFrameExtents(Gdk());
    if (!extents || *extents == m_assumedExtents) return;
    m_assumedExtents = *extents;
    FitClientToFrame();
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

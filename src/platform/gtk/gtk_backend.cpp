#include "platform/gtk/gtk_backend.h"

#include <glib-unix.h>

#include <csignal>

#include "platform/gtk/display_watch.h"
#include "platform/gtk/gtk_host_window.h"
#include "platform/gtk/view_policy.h"

namespace platform::gtk {

GtkBackend::GtkBackend(GResource* bundle, WebKitWebContext* context) : m_scheme(bundle, context), m_context(context) {
    RefuseDownloads(context);
    // Logging out or an interrupt ends the run like a quit, so that the program's exit
    // flushes the log file instead of losing its buffered lines.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        m_signalSources.push_back(g_unix_signal_add(signal, &GtkBackend::OnEndSignal, this));
    }
    WatchDisplay(gdk_display_get_default(), [this] { OnDisplayGone(); });
}

// Each window ends its run; without a window, the loop ends.
void GtkBackend::OnDisplayGone() {
    if (m_windows.empty()) return QuitLoop(0);
    for (WindowEvents* events : std::vector(m_windows)) events->OnDisplayGone();
}

GtkBackend::~GtkBackend() {
    for (const guint source : m_signalSources) g_source_remove(source);
    // GTK 3 cannot be shut down; the display connection stays until the process ends.
}

gboolean GtkBackend::OnEndSignal(gpointer self) {
    static_cast<GtkBackend*>(self)->QuitLoop(0);
    return G_SOURCE_CONTINUE;
}

std::unique_ptr<Window> GtkBackend::OpenWindow(const WindowSetup& setup) {
    return std::make_unique<GtkHostWindow>(*this, setup);
}

Rect GtkBackend::GetPrimaryMonitorRect() const {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return {};
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    return {area.x, area.y, area.x + area.width, area.y + area.height};
}

// WebKitGTK zooms the page by the screen's font resolution against 96 dots per inch: the
// desktop's Xft/DPI setting (the text scale; GDK_DPI_SCALE multiplies it), which GDK reports.
double GtkBackend::GetTextScaleFactor() const {
    const double resolution = gdk_screen_get_resolution(gdk_screen_get_default());
    return resolution > 0 ? resolution / 96.0 : 1.0;
}

Point GtkBackend::GetCursorPos() const {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    gint x = 0, y = 0;
    if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
    return {x, y};
}

int GtkBackend::RunLoop() {
    if (m_pendingQuit) {
        const int code = *m_pendingQuit;
        m_pendingQuit.reset();
        return code;
    }
    g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
    m_loops.push_back(loop);
    m_quitCode.reset();
    g_main_loop_run(loop);
    m_loops.pop_back();
    const int code = m_quitCode.value_or(0);
    m_quitCode.reset();
    return code;
}

void GtkBackend::QuitLoop(int code) {
    if (m_loops.empty() || m_quitCode) {
        if (!m_pendingQuit) m_pendingQuit = code;
        return;
    }
    m_quitCode = code;
    g_main_loop_quit(m_loops.back());
}

}  // namespace platform::gtk

// A top-level window whose client area is the page's web view.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>

#include "platform/gtk/glib_holders.h"
#include "platform/gtk/page_call_hold.h"
#include "platform/gtk/window_frame.h"
#include "platform/bridge/res_scheme.h"
#include "platform/window.h"

namespace platform::gtk {

class GtkBackend;

class GtkHostWindow final : public Window {
public:
    // Keeps references to `backend` and `*setup.events`, so both must outlive the window;
    // `setup.events` and `setup.external` must not be null.
    GtkHostWindow(GtkBackend& backend, const WindowSetup& setup);
    ~GtkHostWindow() override;
    // The signal handlers hold `this` as user data, so the window must stay at its address.
    GtkHostWindow(const GtkHostWindow&) = delete;
    GtkHostWindow& operator=(const GtkHostWindow&) = delete;

    void SetTitle(const std::wstring& title) override;
    void Move(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
    Rect GetWindowRect() const override { return m_frame->OuterRect(); }
    void Show() override;
    void Minimize() override;
    void Maximize() override;
    void Restore() override;
    // Maps 0..255 to GTK's 0..1: an alpha of 51 gives 0.2.
    void SetOpacity(std::uint8_t alpha) override { gtk_widget_set_opacity(m_window.get(), alpha / 255.0); }
    void BeginMoveDrag() override;
    // The edge's number indexes a table of eight GDK edges (0 is west, 7 south-east), so the
    // enum's order must match it.
    void BeginResizeDrag(WindowEdge edge) override;
    void FitBrowserToClient() override { gtk_widget_queue_resize(GTK_WIDGET(m_view)); }
    void FocusBrowser() override { gtk_widget_grab_focus(GTK_WIDGET(m_view)); }
    void SetEnabled(bool enabled) override { gtk_widget_set_sensitive(m_window.get(), enabled); }
    bool IsEnabled() const override { return gtk_widget_get_sensitive(m_window.get()); }
    void SetForeground() override { gtk_window_present(Gtk()); }
    void Reload() override { webkit_web_view_reload(m_view); }
    // `done` also gets false when the script fails, and is not called if the window's end cancels
    // the call.
    void CallPageFunction(const std::wstring& name, const std::vector<Variant>& args,
                          std::function<void(bool found)> done) override;
    void StartTimer(unsigned milliseconds, std::function<void()> action) override;
    // `work` runs on a pool thread and so must keep off GTK; `done` runs on the loop. If the
    // window goes before or within `done`, the release step is skipped, as it would touch the
    // destroyed window.
    void AnswerPageCallAfter(std::function<void()> work, std::function<void()> done) override;

private:
    GtkWindow* Gtk() const { return GTK_WINDOW(m_window.get()); }
    WebKitWebView* CreateView(const WindowSetup& setup);
    void ConnectSignals();
    void FlushDisplay() const;

    // GTK takes plain C functions, so the handlers are static and get the window as `self`.
    // OnDeleteEvent returns TRUE, which keeps GTK from destroying the window; the other event
    // handlers return FALSE and let the event go on.
    static gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean OnButtonPress(GtkWidget*, GdkEventButton*, gpointer self);
    static gboolean OnMapEvent(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self);
    static gboolean OnPropertyNotify(GtkWidget*, GdkEventProperty* event, gpointer self);
    static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);

    GtkBackend& m_backend;
    WindowEvents& m_events;
    res::PageScheme m_page;
    ObjectRef<GCancellable> m_gone;  // cancelled when the window goes: pending page calls and timers do nothing
    WidgetHolder m_window;
    WidgetHolder m_inputSink;  // takes all input while a page call waits
    WebKitWebView* m_view;     // owned by m_window
    // Filled late in the constructor, once the widget is realized; declared after m_window so that
    // it goes before the widget.
    std::optional<WindowFrame> m_frame;
    PageCallHold m_hold;  // goes first: a reply it still keeps reaches the page while the view exists
};

}  // namespace platform::gtk

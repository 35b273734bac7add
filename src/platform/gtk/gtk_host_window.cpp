#include "platform/gtk/gtk_host_window.h"

#include "platform/bridge/bridge_codec.h"
#include "platform/gtk/client_area.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/view_policy.h"
#include "platform/gtk/x11_frame.h"
#include "platform/text/unicode.h"

namespace platform::gtk {
namespace {

struct PageCall {
    std::function<void(bool)> done;
};

struct Timer {
    ObjectRef<GCancellable> windowGone;
    std::function<void()> action;
};

void OnPageCallFinished(GObject* view, GAsyncResult* result, gpointer data) {
    const auto pageCall = TakeBack<PageCall>(data);
    g_autoptr(GError) error = nullptr;
    g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    const bool cancelled = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    const bool found = value != nullptr && jsc_value_to_boolean(value);
    if (!cancelled && pageCall->done) pageCall->done(found);
}

gboolean OnTimerDue(gpointer data) {
    const auto& timer = *static_cast<Timer*>(data);
    if (!g_cancellable_is_cancelled(timer.windowGone.get())) timer.action();
    return G_SOURCE_REMOVE;
}

void DropTimer(gpointer data) { TakeBack<Timer>(data); }

struct HeldWork {
    ObjectRef<GCancellable> windowGone;
    std::function<void()> work;
    std::function<void()> done;
    std::function<void()> release;
};

void DropHeldWork(gpointer data) { TakeBack<HeldWork>(data); }

void RunHeldWork(GTask* task, gpointer, gpointer data, GCancellable*) {
    static_cast<HeldWork*>(data)->work();
    g_task_return_boolean(task, TRUE);
}

void OnHeldWorkDone(GObject*, GAsyncResult* result, gpointer) {
    auto& held = *static_cast<HeldWork*>(g_task_get_task_data(G_TASK(result)));
    if (g_cancellable_is_cancelled(held.windowGone.get())) return;
    held.done();
    if (!g_cancellable_is_cancelled(held.windowGone.get())) held.release();
}

}  // namespace

GtkHostWindow::GtkHostWindow(GtkBackend& backend, const WindowSetup& setup)
    : m_backend(backend),
      m_events(*setup.events),
      m_page(backend.Scheme().Bundle(), setup.pageUrl, *setup.external, *setup.events),
      m_gone(g_cancellable_new()),
      m_window(gtk_window_new(GTK_WINDOW_TOPLEVEL)),
      m_inputSink(gtk_invisible_new()) {
    gtk_window_set_title(Gtk(), "");
    gtk_window_set_default_size(Gtk(), 1, 1);
    if (auto* owner = dynamic_cast<GtkHostWindow*>(setup.owner)) gtk_window_set_transient_for(Gtk(), owner->Gtk());

    m_view = CreateView(setup);
    GtkWidget* area = NewClientArea();
    gtk_container_add(GTK_CONTAINER(area), GTK_WIDGET(m_view));
    gtk_container_add(GTK_CONTAINER(m_window.get()), area);
    gtk_widget_show_all(area);

    ConnectSignals();
    // The window manager may set the frame's extents at any time (kwin does when it maps the window).
    gtk_widget_add_events(m_window.get(), GDK_PROPERTY_CHANGE_MASK);
    gtk_widget_realize(m_window.get());
    m_frame.emplace(m_window.get());

    m_backend.Scheme().Attach(m_view, m_page, m_hold);
    m_backend.AddWindow(m_events);
    webkit_web_view_load_uri(m_view, m_page.PageUri().c_str());
}

GtkHostWindow::~GtkHostWindow() {
    m_backend.RemoveWindow(m_events);
    m_backend.Scheme().Detach(m_view);
    g_cancellable_cancel(m_gone.get());
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_signal_handlers_disconnect_by_data(m_window.get(), this);
}

WebKitWebView* GtkHostWindow::CreateView(const WindowSetup& setup) {
    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(bridge::ExternalScript(setup.knownIds).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // One small static page composites quickly in software; GL compositing costs the web
    // process about 65 MiB and delays the first frame.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_backend.Context(),
                                        "user-content-manager", content, "settings", settings, nullptr));
}

void GtkHostWindow::ConnectSignals() {
    g_signal_connect(m_window.get(), "delete-event", G_CALLBACK(OnDeleteEvent), this);
    g_signal_connect(m_window.get(), "button-press-event", G_CALLBACK(OnButtonPress), this);
    g_signal_connect(m_view, "button-press-event", G_CALLBACK(OnButtonPress), this);
    g_signal_connect(m_window.get(), "map-event", G_CALLBACK(OnMapEvent), this);
    g_signal_connect(m_window.get(), "property-notify-event", G_CALLBACK(OnPropertyNotify), this);
    g_signal_connect(m_window.get(), "window-state-event", G_CALLBACK(OnWindowState), this);
    g_signal_connect(m_window.get(), "configure-event", G_CALLBACK(OnConfigure), this);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(OnLoadChanged), this);
    ConfineView(m_view);
}

gboolean GtkHostWindow::OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
    auto& window = *static_cast<GtkHostWindow*>(self);
    if (!window.m_hold.Holding()) window.m_events.OnCloseRequest();
    return TRUE;  // the window stays
}

// A press in the window (the page lets it through) ends a resize that the page started.
gboolean GtkHostWindow::OnButtonPress(GtkWidget*, GdkEventButton*, gpointer self) {
    static_cast<GtkHostWindow*>(self)->m_frame->EndResizing();
    return FALSE;
}

gboolean GtkHostWindow::OnMapEvent(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkHostWindow*>(self)->m_frame->OnMapped();
    return FALSE;
}

gboolean GtkHostWindow::OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
    static_cast<GtkHostWindow*>(self)->m_frame->OnConfigured(event->width, event->height);
    return FALSE;
}

gboolean GtkHostWindow::OnPropertyNotify(GtkWidget*, GdkEventProperty* event, gpointer self) {
    if (IsFrameExtentsAtom(event->atom)) static_cast<GtkHostWindow*>(self)->m_frame->OnFrameMaybeChanged();
    return FALSE;
}

void GtkHostWindow::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
    static_cast<GtkHostWindow*>(self)->m_events.OnWebProcessGone();
}

void GtkHostWindow::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<GtkHostWindow*>(self)->m_events.OnPageLoaded();
}

// Shown from the page's call (its script calls Show as it starts), the window is presented only
// once the page has the call's answer: presented at once, the window manager's events as it
// maps the window came first in the loop, and the engine read the answer, and the page went on
// to its first layout, only after them.
void GtkHostWindow::Show() {
    std::shared_ptr<GCancellable> gone(G_CANCELLABLE(g_object_ref(m_gone.get())), g_object_unref);
    m_hold.AfterAnswer([this, gone] {
        if (!g_cancellable_is_cancelled(gone.get())) gtk_window_present(Gtk());
    });
}

void GtkHostWindow::SetTitle(const std::wstring& title) { gtk_window_set_title(Gtk(), WideToUtf8(title).c_str()); }

void GtkHostWindow::Move(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    m_frame->Place(x, y, width, height);
}

void GtkHostWindow::Minimize() {
    m_frame->AllowMinimizing(true);
    gtk_window_iconify(Gtk());
}

void GtkHostWindow::Maximize() {
    m_frame->AllowMaximizing(true);
    gtk_window_maximize(Gtk());
}

// The frame offers maximise and minimise again only once the window manager has restored the
// window (OnWindowState): taken away before, some refuse to restore it.
void GtkHostWindow::Restore() {
    gtk_window_deiconify(Gtk());
    gtk_window_unmaximize(Gtk());
}

// However the window came back from its minimised or maximised state, it is close-only again.
gboolean GtkHostWindow::OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    WindowFrame& frame = *static_cast<GtkHostWindow*>(self)->m_frame;
    const auto left = [event](GdkWindowState state) {
        return (event->changed_mask & state) && !(event->new_window_state & state);
    };
    if (left(GDK_WINDOW_STATE_ICONIFIED)) frame.AllowMinimizing(false);
    if (left(GDK_WINDOW_STATE_MAXIMIZED)) frame.AllowMaximizing(false);
    return FALSE;
}

// Drags start while the button is still down: the request must leave at once.
void GtkHostWindow::FlushDisplay() const { gdk_display_flush(gtk_widget_get_display(m_window.get())); }

void GtkHostWindow::BeginMoveDrag() {
    const Point at = m_backend.GetCursorPos();
    gtk_window_begin_move_drag(Gtk(), 1, at.x, at.y, gtk_get_current_event_time());
    FlushDisplay();
}

void GtkHostWindow::BeginResizeDrag(WindowEdge edge) {
    static const GdkWindowEdge kEdges[] = {GDK_WINDOW_EDGE_WEST,       GDK_WINDOW_EDGE_EAST,
                                           GDK_WINDOW_EDGE_NORTH,      GDK_WINDOW_EDGE_NORTH_WEST,
                                           GDK_WINDOW_EDGE_NORTH_EAST, GDK_WINDOW_EDGE_SOUTH,
                                           GDK_WINDOW_EDGE_SOUTH_WEST, GDK_WINDOW_EDGE_SOUTH_EAST};
    m_frame->AllowResizing();
    const Point at = m_backend.GetCursorPos();
    gtk_window_begin_resize_drag(Gtk(), kEdges[static_cast<int>(edge)], 1, at.x, at.y, gtk_get_current_event_time());
    FlushDisplay();
}

void GtkHostWindow::CallPageFunction(const std::wstring& name, const std::vector<Variant>& args,
                                     std::function<void(bool)> done) {
    const std::string script = bridge::PageCallScript(name, args);
    auto pageCall = std::make_unique<PageCall>();
    pageCall->done = std::move(done);
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), -1, nullptr, nullptr, m_gone.get(), OnPageCallFinished,
                                        HandOver(std::move(pageCall)));
}

void GtkHostWindow::StartTimer(unsigned milliseconds, std::function<void()> action) {
    auto timer = std::make_unique<Timer>();
    timer->windowGone.reset(G_CANCELLABLE(g_object_ref(m_gone.get())));
    timer->action = std::move(action);
    g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, OnTimerDue, HandOver(std::move(timer)), DropTimer);
}

// The page's call is finished by its reply: the scheme handler keeps the reply of the call
// that asked for the hold (PageCallHold), `work` runs in a thread of GLib's pool, and its
// end comes back to this loop (the task's callback), where `done` runs and Release sends
// the kept reply, on which the page's synchronous request returns. Until then the page's
// process waits inside that request, and this process drops input (an invisible widget
// holds GTK's grab, so that every click and key, the title bar's that GTK draws included,
// goes to it) and close requests (OnDeleteEvent).
void GtkHostWindow::AnswerPageCallAfter(std::function<void()> work, std::function<void()> done) {
    if (!m_hold.Holding()) gtk_grab_add(m_inputSink.get());
    m_hold.Hold();
    auto held = std::make_unique<HeldWork>();
    held->windowGone.reset(G_CANCELLABLE(g_object_ref(m_gone.get())));
    held->work = std::move(work);
    held->done = std::move(done);
    held->release = [this] {
        m_hold.Release();
        if (!m_hold.Holding()) gtk_grab_remove(m_inputSink.get());
    };
    GTask* task = g_task_new(nullptr, nullptr, OnHeldWorkDone, nullptr);
    g_task_set_task_data(task, HandOver(std::move(held)), DropHeldWork);
    g_task_run_in_thread(task, RunHeldWork);
    g_object_unref(task);
}

}  // namespace platform::gtk

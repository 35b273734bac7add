// The window and the browser view on GTK 3 and WebKitGTK, with the res: scheme
// served from the page bundle and window.external answered on the UI thread.
// Built as a module: only a window run loads GTK and WebKit.
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "platform/bridge_codec.h"
#include "platform/res_url.h"
#include "platform/wide_text.h"
#include "platform/window.h"

namespace platform::gtk {
namespace {

// Puts web views into GTK windows, feeds them from a GResource bundle and runs the main loop. The
// exported entry at the end initialises GTK, opens the bundle and returns a backend, which indexes
// the bundle and creates windows. A res: request reaches the backend first, is matched to a window
// by its view, and is then answered as a bridge call if it is a POST or as a bundled resource
// otherwise. Windows keep a reference to the backend and enter themselves in its list, so the
// backend must outlive them.
constexpr const char* kBundlePrefix = "/page/";

// Frame thickness on each side. The field order is that of the _NET_FRAME_EXTENTS property, so
// ReadFrameExtents can fill it by position. All zeros also serve as the guess while the frame is
// unknown.
struct FrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
    friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};

class GtkHostWindow;

// Holds references to the bundle and the web context and drops both in its destructor. Windows are
// only borrowed: CreateWindow gives ownership to the caller, and m_windows follows their
// constructors and destructors.
class GtkBackend final : public WindowBackend {
public:
    GtkBackend(GResource* bundle, WebKitWebContext* context);
    ~GtkBackend() override;

    std::unique_ptr<Window> CreateWindow(const WindowSetup& setup) override;
    Rect GetPrimaryMonitorRect() const override;
    Point GetCursorPos() const override;
    int RunLoop() override;
    void QuitLoop(int code) override;
    // GLib calls this from the main loop, not from inside the signal handler, so it may run
    // ordinary code. Returning G_SOURCE_CONTINUE keeps the source installed, which the destructor
    // relies on when it removes each source by its id.
    static gboolean OnEndSignal(gpointer self) {
        static_cast<GtkBackend*>(self)->QuitLoop(0);
        return G_SOURCE_CONTINUE;
    }

    WebKitWebContext* Context() const { return m_context; }
    void Register(GtkHostWindow* window) { m_windows.push_back(window); }
    void Unregister(GtkHostWindow* window) { std::erase(m_windows, window); }
    std::optional<std::string> BundlePathOf(const res::ResourceName& resource) const;
    // The caller gets its own reference and must drop it with g_bytes_unref. An unknown path gives
    // null, and the reason is not collected.
    GBytes* Lookup(const std::string& path) const {
        return g_resource_lookup_data(m_bundle, path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    }

private:
    static void OnResRequest(WebKitURISchemeRequest* request, gpointer self);
    void IndexBundle(const std::string& folder);

    GResource* m_bundle;
    WebKitWebContext* m_context;
    std::map<std::pair<std::string, std::string>, std::string> m_index;  // (TYPE, NAME) -> bundle path
    std::vector<GtkHostWindow*> m_windows;
    std::vector<guint> m_signalSources;
    // Nested loops, innermost last. A RunLoop started from a callback of another loop goes on top,
    // and QuitLoop stops the one at the back.
    std::vector<GMainLoop*> m_loops;
    std::optional<int> m_quitCode;     // asked for the loop that runs now
    std::optional<int> m_pendingQuit;  // asked while no loop (or a quit already) was pending
};

// Answers a res: request with bytes, or fails it.
void Respond(WebKitURISchemeRequest* request, int status, const std::string& contentType, GBytes* bytes) {
    // The stream takes its own reference to the bytes, so callers may drop theirs as soon as this
    // function returns.
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Bridge answers and bundled resources both pass through here, so neither kind is kept by the
    // view for a later request.
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // The response takes ownership of the headers, which is why they are not released with the
    // response and the stream below.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void RespondText(WebKitURISchemeRequest* request, int status, const std::string& contentType,
                 const std::string& text) {
    // g_bytes_new copies the text, so the string may go away before WebKit has read the answer.
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    Respond(request, status, contentType, bytes);
    g_bytes_unref(bytes);
}

// Collects the whole POST body, blocking until the stream ends. A request without a body gives an
// empty string. A read error ends the loop just like the end of the stream, so the result is then
// what had arrived until that point.
std::string ReadBody(WebKitURISchemeRequest* request) {
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (stream == nullptr) return body;
    char buffer[16384];
    for (;;) {
        // A read may return less than the buffer holds, so only the reported count is appended. A
        // body of 40000 bytes takes at least three reads of 16384.
        const gssize got = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        if (got <= 0) break;
        body.append(buffer, static_cast<std::size_t>(got));
    }
    g_object_unref(stream);
    return body;
}

// One GTK window with its web view. The constructor goes as far as starting the page load; after
// that, work arrives from the program through Window, from signals, and from the backend through
// AnswerBridgeCall and ServeResource. The widgets, the cancellable and the timers are raw
// pointers, released by hand in the destructor.
class GtkHostWindow final : public Window {
public:
    GtkHostWindow(GtkBackend& backend, const WindowSetup& setup);
    ~GtkHostWindow() override;

    void SetTitle(const std::wstring& title) override {
        gtk_window_set_title(GTK_WINDOW(m_window), WideToUtf8(title).c_str());
    }
    void Move(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
    Rect GetWindowRect() const override;
    void Show() override { gtk_window_present(GTK_WINDOW(m_window)); }
    bool IsVisible() const override { return gtk_widget_get_visible(m_window); }
    void Minimize() override { gtk_window_iconify(GTK_WINDOW(m_window)); }
    void Maximize() override {
        // Sizing is allowed before the request because a window manager may refuse to maximise a
        // window whose functions leave that out.
        AllowSizing(true);
        gtk_window_maximize(GTK_WINDOW(m_window));
    }
    // Deiconify and unmaximize have no effect where they do not apply, so the current state is not
    // checked. Sizing is then withdrawn again, unless a resize drag was ever begun:
    // m_resizeDragged is never cleared, so such a window stays sizable.
    void Restore() override {
        gtk_window_deiconify(GTK_WINDOW(m_window));
        gtk_window_unmaximize(GTK_WINDOW(m_window));
        AllowSizing(m_resizeDragged);
    }
    void SetOpacity(std::uint8_t alpha) override { gtk_widget_set_opacity(m_window, alpha / 255.0); }
    void BeginMoveDrag() override;
    void BeginResizeDrag(WindowEdge edge) override;
    void FitBrowserToClient() override { gtk_widget_queue_resize(GTK_WIDGET(m_view)); }
    void FocusBrowser() override { gtk_widget_grab_focus(GTK_WIDGET(m_view)); }
    void SetEnabled(bool enabled) override { gtk_widget_set_sensitive(m_window, enabled); }
    bool IsEnabled() const override { return gtk_widget_get_sensitive(m_window); }
    void SetForeground() override { gtk_window_present(GTK_WINDOW(m_window)); }
    void Reload() override { webkit_web_view_reload(m_view); }
    void CallPageFunction(const std::wstring& name, const std::vector<Variant>& args,
                          std::function<void(bool found)> done) override;
    void StartTimer(unsigned milliseconds, std::function<void()> action) override;

    WebKitWebView* View() const { return m_view; }
    void AnswerBridgeCall(WebKitURISchemeRequest* request);
    void ServeResource(WebKitURISchemeRequest* request);

private:
    // A one-shot timer. It stays in the owner's list until it fires, and the owner pointer lets
    // the callback take it out of that list. If the window goes first, its destructor removes the
    // source and deletes the timer.
    struct Timer {
        GtkHostWindow* owner;
        guint source;
        std::function<void()> action;
    };
    // Carries the callback through WebKit's untyped user data. It holds no pointer to the window,
    // so the completion can still free it after the window is gone.
    struct PageCall {
        std::function<void(bool)> done;
    };

    void ConnectSignals();
    void DecorateForServerSide();
    void AllowSizing(bool allowed);
    void RequestFrameExtents();
    std::optional<FrameExtents> ReadFrameExtents() const;
    void ApplyPlacement();
    void OnFrameMaybeChanged();
    Point Pointer() const;

    GtkBackend& m_backend;
    WindowSetup m_setup;
    std::string m_moduleFolder;  // decoded: module path + '/'
    GtkWidget* m_window;
    WebKitWebView* m_view;
    GCancellable* m_cancellable;
    std::vector<Timer*> m_timers;
    bool m_resizeDragged = false;
    struct {
        std::int32_t x, y, width, height;
    } m_placement{};
    bool m_placed = false;
    bool m_frameUnchecked = false;  // placed before the frame's size was known
    FrameExtents m_assumedExtents;
};

// ---- the backend ----------------------------------------------------------------

GtkBackend::GtkBackend(GResource* bundle, WebKitWebContext* context) : m_bundle(bundle), m_context(context) {
    // The index is filled before the scheme is registered, so the first request already finds it
    // complete.
    IndexBundle(kBundlePrefix);
    // WebKit keeps this bare pointer for its callback, so the backend has to exist for as long as
    // requests can arrive.
    webkit_web_context_register_uri_scheme(m_context, "res", &GtkBackend::OnResRequest, this, nullptr);
    // Nothing is ever downloaded.
    g_signal_connect(m_context, "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                         webkit_download_cancel(download);
                     }),
                     nullptr);
    // Logging out or an interrupt ends the run like a quit, so that the program's exit
    // flushes the log file instead of losing its buffered lines.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        m_signalSources.push_back(g_unix_signal_add(signal, &GtkBackend::OnEndSignal, this));
    }
}

GtkBackend::~GtkBackend() {
    // The signal sources hold a bare pointer to this object and would call into it after its
    // destruction if they stayed.
    for (const guint source : m_signalSources) g_source_remove(source);
    g_object_unref(m_context);
    g_resource_unref(m_bundle);
    // GTK 3 cannot be shut down; the display connection stays until the process ends.
}

// Walks the bundle depth first. GResource marks a subfolder by a trailing slash in its name, and
// that slash decides between descending and indexing. Names are simply joined, so the folder
// passed in must end with a slash too: "/page/" and "a/" give "/page/a/".
void GtkBackend::IndexBundle(const std::string& folder) {
    char** children = g_resource_enumerate_children(m_bundle, folder.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (children == nullptr) return;
    for (char** child = children; *child != nullptr; ++child) {
        const std::string path = folder + *child;
        if (path.back() == '/') {
            IndexBundle(path);
        } else {
            // The key is worked out from the path below the prefix: "/page/a/b.gif" is handed over
            // as "a/b.gif".
            const auto key = res::ResourceOfBundleFile(path.substr(std::strlen(kBundlePrefix)));
            // emplace leaves an existing entry alone, so if two files give the same type and name,
            // the one met first is served.
            m_index.emplace(std::make_pair(key.type, key.name), path);
        }
    }
    g_strfreev(children);
}

std::optional<std::string> GtkBackend::BundlePathOf(const res::ResourceName& resource) const {
    auto it = m_index.find({resource.type, resource.name});
    if (it == m_index.end()) return std::nullopt;
    return it->second;
}

void GtkBackend::OnResRequest(WebKitURISchemeRequest* request, gpointer self) {
    auto* backend = static_cast<GtkBackend*>(self);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    // The scheme is registered once for the whole context, so the view is what tells which window
    // a request belongs to.
    auto it = std::find_if(backend->m_windows.begin(), backend->m_windows.end(),
                           [view](GtkHostWindow* window) { return window->View() == view; });
    if (it == backend->m_windows.end()) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No window for this request");
        // The request has to be finished even when nobody can serve it, or the load would stay
        // pending.
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // A request without a method counts as a plain fetch and goes to ServeResource.
    if (method != nullptr && std::strcmp(method, "POST") == 0) {
        (*it)->AnswerBridgeCall(request);
    } else {
        (*it)->ServeResource(request);
    }
}

std::unique_ptr<Window> GtkBackend::CreateWindow(const WindowSetup& setup) {
    return std::make_unique<GtkHostWindow>(*this, setup);
}

Rect GtkBackend::GetPrimaryMonitorRect() const {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A display need not have a primary monitor, so the first one stands in. With no monitor at
    // all the result is a default Rect.
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return {};
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    // Rect takes edges, not a size: a 1280x1024 monitor at 1920,0 becomes {1920, 0, 3200, 1024}.
    return {area.x, area.y, area.x + area.width, area.y + area.height};
}

// Gives the position in root window coordinates, as the drag calls need it, or 0,0 when the seat
// has no pointer.
Point GtkBackend::GetCursorPos() const {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    gint x = 0, y = 0;
    if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
    return {x, y};
}

int GtkBackend::RunLoop() {
    // A quit asked for too early is used up here: after QuitLoop(3) with no loop running, the next
    // RunLoop returns 3 at once and the one after that runs normally.
    if (m_pendingQuit) {
        const int code = *m_pendingQuit;
        m_pendingQuit.reset();
        return code;
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    m_loops.push_back(loop);
    m_quitCode.reset();
    g_main_loop_run(loop);
    m_loops.pop_back();
    g_main_loop_unref(loop);
    const int code = m_quitCode.value_or(0);
    m_quitCode.reset();
    return code;
}

// The first call stops the innermost loop. A call made when no loop runs, or before the stopped
// loop has returned, is kept for the next RunLoop, and later ones are dropped while that is
// waiting. With one loop running, QuitLoop(1), QuitLoop(2) and QuitLoop(3) in a row make this loop
// return 1 and the next RunLoop return 2; the 3 is lost.
void GtkBackend::QuitLoop(int code) {
    if (m_loops.empty() || m_quitCode) {
        if (!m_pendingQuit) m_pendingQuit = code;
        return;
    }
    m_quitCode = code;
    g_main_loop_quit(m_loops.back());
}

// ---- the window -----------------------------------------------------------------

GtkHostWindow::GtkHostWindow(GtkBackend& backend, const WindowSetup& setup)
    : m_backend(backend), m_setup(setup), m_cancellable(g_cancellable_new()) {
    const std::string url = res::EncodeUrl(setup.pageUrl);
    const std::string path = res::DecodedPath(url);
    // Keeps everything up to and including the last slash: "/app/page.htm" gives "/app/". Without
    // a slash, rfind returns npos, adding 1 wraps round to 0, and the folder is empty.
    m_moduleFolder = path.substr(0, path.rfind('/') + 1);

    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(m_window), "");
    gtk_window_set_default_size(GTK_WINDOW(m_window), 1, 1);
    // The cast gives null both for a missing owner and for another kind of Window; the new window
    // then has no transient parent.
    if (auto* owner = dynamic_cast<GtkHostWindow*>(setup.owner)) {
        gtk_window_set_transient_for(GTK_WINDOW(m_window), GTK_WINDOW(owner->m_window));
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Injected at document start, so what the script sets up is there before the page's own
    // scripts run. Frames inside the page do not get it. The two null lists mean that no address
    // is singled out or excluded.
    WebKitUserScript* script =
        webkit_user_script_new(bridge::ExternalScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // One small static page composites quickly in software; GL compositing costs the web
    // process about 65 MiB and delays the first frame.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    // The context and the content manager can only be given while the view is being constructed,
    // hence g_object_new with properties.
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", backend.Context(),
                                          "user-content-manager", content, "settings", settings, nullptr));
    // The view holds its own references to both objects by now.
    g_object_unref(content);
    g_object_unref(settings);
    // The container takes over the view's floating reference, so destroying the window also
    // disposes of the view.
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    gtk_widget_show(GTK_WIDGET(m_view));

    ConnectSignals();
    // Creates the GdkWindow without showing anything. The decorations, the functions and the frame
    // request below all work on that GdkWindow, so they cannot come earlier. The signals are
    // connected before, so the window manager's reply to the request is not missed.
    gtk_widget_realize(m_window);
    DecorateForServerSide();
    RequestFrameExtents();
    gtk_drag_dest_unset(GTK_WIDGET(m_view));

    // OnResRequest fails requests from a view it cannot find in the list, so the window has to be
    // listed before its page starts to load.
    m_backend.Register(this);
    webkit_web_view_load_uri(m_view, url.c_str());
}

GtkHostWindow::~GtkHostWindow() {
    // Unregistering first keeps later res: requests from reaching this object. Cancelling then
    // makes pending page calls drop their callbacks, and the timers go because they point back
    // here.
    m_backend.Unregister(this);
    g_cancellable_cancel(m_cancellable);
    g_object_unref(m_cancellable);
    for (Timer* timer : m_timers) {
        g_source_remove(timer->source);
        delete timer;
    }
    // The handlers are disconnected before the widget is destroyed, so signals sent during the
    // teardown do not reach an object that is half gone.
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_signal_handlers_disconnect_by_data(m_window, this);
    gtk_widget_destroy(m_window);
}

void GtkHostWindow::ConnectSignals() {
    g_signal_connect(m_window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<GtkHostWindow*>(self)->m_setup.events->OnCloseRequest();
                         return TRUE;  // the window stays
                     }),
                     this);
    // The frame is checked both here and on the property change, because the window manager may
    // publish the extents before or after the window is mapped.
    g_signal_connect(m_window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<GtkHostWindow*>(self)->OnFrameMaybeChanged();
                         return FALSE;
                     }),
                     this);
    g_signal_connect(m_window, "property-notify-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventProperty* event, gpointer self) -> gboolean {
                         if (event->atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"))
                             static_cast<GtkHostWindow*>(self)->OnFrameMaybeChanged();
                         return FALSE;
                     }),
                     this);
    // Connected to run after the view's own realize handler, so that a drop target set up there is
    // removed again.
    g_signal_connect_after(m_view, "realize", G_CALLBACK(+[](GtkWidget* view, gpointer) {
                               gtk_drag_dest_unset(view);  // dropped files and links do nothing
                           }),
                           this);
    g_signal_connect(m_view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) -> gboolean {
                         // Requests for a new window are refused outright, navigation depends on
                         // the address, and a response depends on whether the view can show its
                         // type. Returning FALSE leaves the decision to WebKit's default; TRUE
                         // says it has been made here.
                         bool refuse = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
                         if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                             WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                                 WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                             const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                             // Compares the first four characters without regard to case: "RES:x"
                             // passes, while "http:" and "about:blank" are refused, as is a
                             // missing address.
                             refuse = uri == nullptr || g_ascii_strncasecmp(uri, "res:", 4) != 0;
                         }
                         if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
                             refuse = !webkit_response_policy_decision_is_mime_type_supported(
                                 WEBKIT_RESPONSE_POLICY_DECISION(decision));
                         }
                         if (!refuse) return FALSE;
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                     }),
                     this);
    g_signal_connect(m_view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                         return nullptr;  // no new windows
                     }),
                     this);
    g_signal_connect(m_view, "permission-request",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
                         webkit_permission_request_deny(request);
                         return TRUE;
                     }),
                     this);
    g_signal_connect(m_view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                         static_cast<GtkHostWindow*>(self)->m_setup.events->OnWebProcessGone();
                     }),
                     this);
    // WebKit also reports FINISHED after a failed load, and again after each reload, so
    // OnPageLoaded can come more than once and tells only that loading has ended.
    g_signal_connect(m_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         if (event == WEBKIT_LOAD_FINISHED) static_cast<GtkHostWindow*>(self)->m_setup.events->OnPageLoaded();
                     }),
                     this);
}

// Caption and close box; no sizing border, no minimise or maximise box.
void GtkHostWindow::DecorateForServerSide() {
    GdkWindow* gdk = gtk_widget_get_window(m_window);
    gdk_window_set_decorations(gdk, static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
    AllowSizing(false);
}

// The page may still size the window itself (maximise, resize drag); the border alone never does.
void GtkHostWindow::AllowSizing(bool allowed) {
    GdkWindow* gdk = gtk_widget_get_window(m_window);
    // Minimising stays permitted although the decorations show no box for it, since Minimize still
    // asks the window manager to do it.
    auto functions = GDK_FUNC_MOVE | GDK_FUNC_MINIMIZE | GDK_FUNC_CLOSE;
    if (allowed) functions = functions | GDK_FUNC_RESIZE | GDK_FUNC_MAXIMIZE;
    gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
}

// Asks the window manager to publish the frame's size before the window is mapped. As EWMH
// prescribes, the message goes to the root window and names this window as its subject. The answer
// comes back as a change of _NET_FRAME_EXTENTS, which the property handler picks up. On a display
// other than X11 there is nothing to ask.
void GtkHostWindow::RequestFrameExtents() {
    GdkWindow* gdk = gtk_widget_get_window(m_window);
    if (!GDK_IS_X11_WINDOW(gdk)) return;
    Display* display = GDK_WINDOW_XDISPLAY(gdk);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = GDK_WINDOW_XID(gdk);
    event.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    event.xclient.format = 32;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Xlib buffers requests; flushing sends this one now instead of with some later call.
    XFlush(display);
}

std::optional<FrameExtents> GtkHostWindow::ReadFrameExtents() const {
    GdkWindow* gdk = gtk_widget_get_window(m_window);
    if (!GDK_IS_X11_WINDOW(gdk)) return std::nullopt;
    Display* display = GDK_WINDOW_XDISPLAY(gdk);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Offset and length count 32-bit units, so this asks for exactly the four values of the
    // property.
    const int status = XGetWindowProperty(display, GDK_WINDOW_XID(gdk), XInternAtom(display, "_NET_FRAME_EXTENTS", False),
                                          0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data);
    std::optional<FrameExtents> extents;
    // Success alone is not enough: for a property that does not exist, Xlib also returns Success,
    // with type None and no items. Anything but four 32-bit cardinals therefore counts as an
    // unknown frame.
    if (status == Success && type == XA_CARDINAL && format == 32 && count == 4) {
        // Xlib delivers format 32 as an array of long, which is 8 bytes per value on 64-bit Linux,
        // so reading it as 32-bit integers would give wrong numbers.
        const auto* values = reinterpret_cast<const long*>(data);
        extents = FrameExtents{static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                               static_cast<int>(values[3])};
    }
    if (data != nullptr) XFree(data);
    return extents;
}

// MoveWindow's rectangle is the outer one; GTK sizes the client area and places the frame.
void GtkHostWindow::Move(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    // The rectangle is kept because ApplyPlacement may have to use it a second time and
    // GetWindowRect reports it while the window is not mapped.
    m_placement = {x, y, width, height};
    m_placed = true;
    ApplyPlacement();
    // Until the window is mapped and its extents can be read, the size just applied rests on a
    // guess. The flag asks OnFrameMaybeChanged to check it later.
    m_frameUnchecked = !gtk_widget_get_mapped(m_window) || !ReadFrameExtents();
}

void GtkHostWindow::ApplyPlacement() {
    // An unknown frame counts as zero wide. The value is remembered so that it can be compared
    // with the real one.
    m_assumedExtents = ReadFrameExtents().value_or(FrameExtents{});
    const auto& p = m_placement;
    const auto& e = m_assumedExtents;
    const auto clampPosition = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, -32768, 32767)); };
    const auto clampSize = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, 1, 16384)); };
    // The position needs no correction for the frame: with GTK's default gravity it refers to the
    // frame's top left corner.
    gtk_window_move(GTK_WINDOW(m_window), clampPosition(p.x), clampPosition(p.y));
    // Takes the frame off the outer size. For 800x600 with extents 5, 5, 30, 5 the client area is
    // 790x565. Subtracting in 64 bits keeps extreme values from overflowing before the clamp, and
    // a frame larger than the rectangle still leaves 1 pixel.
    gtk_window_resize(GTK_WINDOW(m_window), clampSize(std::int64_t{p.width} - e.left - e.right),
                      clampSize(std::int64_t{p.height} - e.top - e.bottom));
}

// The frame became known only after the window was placed: place it again, once.
void GtkHostWindow::OnFrameMaybeChanged() {
    if (!m_frameUnchecked || !gtk_widget_get_mapped(m_window)) return;
    const auto extents = ReadFrameExtents();
    if (!extents) return;  // the window manager has not told yet
    // Cleared before placing again, so the events this causes do not start another round; the next
    // Move may set it again.
    m_frameUnchecked = false;
    // If no frame was assumed and the real one is 5 wide on each side, an 800 wide window now gets
    // a client width of 790 instead of 800. If the guess was right, nothing moves.
    if (*extents != m_assumedExtents) ApplyPlacement();
}

Rect GtkHostWindow::GetWindowRect() const {
    GdkWindow* gdk = gtk_widget_get_window(m_window);
    // Once mapped, the frame on screen is measured, so moves made by the user are included. Before
    // that, the rectangle asked for is the best answer, or a default Rect if Move was never
    // called.
    if (gdk != nullptr && gtk_widget_get_mapped(m_window)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        return {frame.x, frame.y, frame.x + frame.width, frame.y + frame.height};
    }
    if (!m_placed) return {};
    return {m_placement.x, m_placement.y, m_placement.x + m_placement.width, m_placement.y + m_placement.height};
}

Point GtkHostWindow::Pointer() const { return m_backend.GetCursorPos(); }

void GtkHostWindow::BeginMoveDrag() {
    const Point at = Pointer();
    // Hands the drag over to the window manager, which follows mouse button 1 from the given root
    // position.
    gtk_window_begin_move_drag(GTK_WINDOW(m_window), 1, at.x, at.y, gtk_get_current_event_time());
    gdk_display_flush(gtk_widget_get_display(m_window));  // while the button is still down
}

void GtkHostWindow::BeginResizeDrag(WindowEdge edge) {
    // Indexed by the numeric value of WindowEdge, so the order has to follow that enum, not GDK's
    // own: 0 is west, 2 north, 7 south-east. There is no range check, and a value added to the
    // enum needs an entry here.
    static const GdkWindowEdge kEdges[] = {GDK_WINDOW_EDGE_WEST,      GDK_WINDOW_EDGE_EAST,       GDK_WINDOW_EDGE_NORTH,
                                           GDK_WINDOW_EDGE_NORTH_WEST, GDK_WINDOW_EDGE_NORTH_EAST, GDK_WINDOW_EDGE_SOUTH,
                                           GDK_WINDOW_EDGE_SOUTH_WEST, GDK_WINDOW_EDGE_SOUTH_EAST};
    m_resizeDragged = true;
    // The window manager may ignore a resize drag on a window that is not allowed to resize, so
    // permission comes first.
    AllowSizing(true);
    const Point at = Pointer();
    gtk_window_begin_resize_drag(GTK_WINDOW(m_window), kEdges[static_cast<int>(edge)], 1, at.x, at.y,
                                 gtk_get_current_event_time());
    gdk_display_flush(gtk_widget_get_display(m_window));
}

// Wraps the call in a script that looks the function up on window, runs it and returns whether it
// was there. An exception thrown by the function is swallowed and still counts as found. The name
// and the arguments are encoded by the bridge before they enter the script text; literals 1 and 2
// make the list "1,2".
void GtkHostWindow::CallPageFunction(const std::wstring& name, const std::vector<Variant>& args,
                                     std::function<void(bool)> done) {
    std::string list;
    for (const Variant& arg : args) list += (list.empty() ? "" : ",") + bridge::ToScriptLiteral(arg);
    const std::string script = "(function(){var f=window[" + bridge::QuoteJson(name) +
                               "];if(typeof f!=='function')return false;try{f(" + list +
                               ");}catch(e){}return true;})()";
    // Ownership travels through WebKit as a raw pointer and is taken back by the unique_ptr in the
    // completion. That runs once for each call, cancelled ones included, so the box is freed
    // exactly once.
    auto* call = new PageCall{std::move(done)};
    webkit_web_view_evaluate_javascript(
        m_view, script.c_str(), -1, nullptr, nullptr, m_cancellable,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<PageCall> call(static_cast<PageCall*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
            // Cancellation comes from the window's destructor, so the callback is not run, as it
            // may refer to things that went with the window. Any other error is reported as not
            // found.
            const bool cancelled = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            const bool found = value != nullptr && jsc_value_to_boolean(value);
            if (error != nullptr) g_error_free(error);
            if (value != nullptr) g_object_unref(value);
            if (!cancelled && call->done) call->done(found);
        },
        call);
}

void GtkHostWindow::StartTimer(unsigned milliseconds, std::function<void()> action) {
    auto* timer = new Timer{this, 0, std::move(action)};
    timer->source = g_timeout_add(
        milliseconds,
        +[](gpointer data) -> gboolean {
            auto* timer = static_cast<Timer*>(data);
            // The timer leaves the list and passes to the unique_ptr before its action runs. The
            // action may destroy the window, whose destructor would otherwise delete this same
            // timer a second time.
            std::erase(timer->owner->m_timers, timer);
            std::unique_ptr<Timer> owned(timer);
            owned->action();
            return G_SOURCE_REMOVE;
        },
        timer);
    // The source can only fire from the main loop, so on the UI thread the timer is in the list
    // before its callback can look for it.
    m_timers.push_back(timer);
}

// Only the program's own page may call in; everything else is refused.
void GtkHostWindow::AnswerBridgeCall(WebKitURISchemeRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    // A request without an Origin header is refused too, and is reported as "(none)".
    if (origin == nullptr || !res::IsPageOrigin(origin)) {
        m_setup.events->OnRefusedCaller(origin != nullptr ? origin : "(none)");
        RespondText(request, 403, "application/json", "{\"error\":\"not the program's page\"}");
        return;
    }
    // The answer is worked out before this handler returns, so the UI thread is busy until then.
    // The setup's external object must be there, as it is dereferenced without a check.
    const std::string answer = bridge::Answer(*m_setup.external, ReadBody(request));
    RespondText(request, 200, "application/json", answer);
}

// Turns the address into a resource name, the name into a bundle path and the path into bytes.
// Each step may come up empty, and all such misses end in the same not-found error.
void GtkHostWindow::ServeResource(WebKitURISchemeRequest* request) {
    const std::string path = res::DecodedPath(webkit_uri_scheme_request_get_uri(request));
    const auto resource = res::ResourceFor(path, m_moduleFolder);
    const auto bundlePath = resource ? m_backend.BundlePathOf(*resource) : std::nullopt;
    GBytes* bytes = bundlePath ? m_backend.Lookup(*bundlePath) : nullptr;
    if (bytes == nullptr) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No resource %s", path.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // Having bytes implies that the resource name was found, so it can be dereferenced here.
    Respond(request, 200, res::ContentTypeFor(*resource), bytes);
    g_bytes_unref(bytes);
}

}  // namespace
}  // namespace platform::gtk

// The module's one entry: initialises GTK on the display and opens the bundle.
// Null with a reason when there is no display or the bundle is unreadable.
extern "C" __attribute__((visibility("default"))) platform::WindowBackend* tl_create_window_backend(
    const platform::ResourceBundle* bundle, std::string* error) {
    // The view composites in software, so GL and DMA-BUF set-up only delay the first frame; a user's own value wins.
    setenv("GDK_GL", "disable", 0);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    // Tries X11 first and then any other backend; the frame extents can be asked for and read only
    // on X11. Like the two variables above, this has to be set before GTK is initialised.
    gdk_set_allowed_backends("x11,*");
    // Unlike gtk_init, this returns FALSE instead of ending the process when no display can be
    // opened, so the caller gets a reason.
    if (!gtk_init_check(nullptr, nullptr)) {
        if (error != nullptr) *error = "GTK could not be initialised: no display could be opened";
        return nullptr;
    }
    // The bytes are not copied, so the bundle's data must stay in memory and unchanged for as long
    // as the backend exists.
    GBytes* bytes = g_bytes_new_static(bundle->data, bundle->size);
    GError* failure = nullptr;
    GResource* resource = g_resource_new_from_data(bytes, &failure);
    // The resource keeps its own reference to the bytes; on failure this drops the last one.
    g_bytes_unref(bytes);
    if (resource == nullptr) {
        if (error != nullptr) *error = std::string("The page bundle cannot be read: ") + failure->message;
        g_error_free(failure);
        return nullptr;
    }
    // An ephemeral context keeps website data such as cookies and storage in memory and writes
    // none of it to disk.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The backend takes over the references to the resource and the context, and the caller takes
    // over the backend.
    return new platform::gtk::GtkBackend(resource, context);
}

// The least host of the launcher page: GTK 3 and WebKitGTK with the same page bundle,
// served from a res: scheme, and a window.external stub injected at document start whose
// SetTitle and Show reach this program as script messages (asynchronous); every other
// method does nothing. What this costs is the engine's own start-up: the benchmark's floor.
//
// For profiling: BARE_WEBKIT_TRACE=1 prints when each step happens (on window_observer's
// clock when it runs under it), each file the page asks for, and, once the page has loaded, the page's own navigation
// and resource timings; BARE_WEBKIT_BUNDLE=<file.gresource> serves another build of the
// page (same /page/ layout) instead of the embedded one.
//
// Its web view composites in software, with GTK's GL, WebKit's DMA-BUF renderer and the
// JavaScript JIT off and Mesa's plain software rasteriser for the engine's EGL display,
// unless they are set already, as the launcher's does;
// BARE_WEBKIT_ACCELERATION=default leaves all five to the engine's own choice, for comparing.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/page_bundle.h"

namespace {

// Each message is an array with the method's name first, which is how OnHostMessage takes it
// apart. String() and | 0 fix the argument types on the page's side, so the host reads a string or
// 32-bit integers whatever the page passed: a width of 800.6 arrives as 800, an undefined one as
// 0.
constexpr const char* kStub = R"JS((function () {
  var host = window.webkit.messageHandlers.host;
  var stub = {
    SetTitle: function (title) { host.postMessage(['SetTitle', String(title)]); },
    Show: function (width, height) { host.postMessage(['Show', width | 0, height | 0]); },
    LaunchTellvan: function () {}, Quit: function () {}, UILog: function () {},
    SpawnBrowser: function () {}, Foo: function () {}
  };
  Object.defineProperty(window, 'external', {value: stub, configurable: true});
})();)JS";

// The state that the scheme and message callbacks share. It lives on main's stack and they get its
// address, so it must stay in place until gtk_main has returned.
struct Host {
    GResource* bundle;
    // Null until main makes the window, which happens after the callbacks are registered but
    // before the page is loaded, so a message from the page finds it set.
    GtkWidget* window;
};

// ---- tracing (off unless BARE_WEBKIT_TRACE is set) ----

bool g_trace = false;
double g_t0 = 0;  // ms on the monotonic clock

double NowMs() { return static_cast<double>(g_get_monotonic_time()) / 1e3; }

// The default argument is evaluated at each call, so Mark("x") stamps the moment of the call,
// while PrintPageTimings passes a time of its own. With g_t0 at 1000, a step at 1250.5 prints as
// 250.5 ms.
void Mark(const char* what, double at = NowMs()) {
    if (g_trace) std::fprintf(stderr, "  bare %8.1f ms  %s\n", at - g_t0, what);
}

// The page's timings, as epoch milliseconds and offsets from its time origin, turned into
// "ms since start" lines by the page itself; the offset maps its clock onto ours.
constexpr const char* kTimings = R"JS((function () {
  var t = performance.timing, lines = [];
  var keys = ['navigationStart', 'fetchStart', 'responseStart', 'responseEnd', 'domLoading', 'domInteractive',
              'domContentLoadedEventStart', 'domContentLoadedEventEnd', 'loadEventStart', 'loadEventEnd'];
  keys.forEach(function (k) { if (t[k]) lines.push([t[k], 'page ' + k]); });
  performance.getEntriesByType('resource').forEach(function (e) {
    lines.push([performance.timeOrigin + e.startTime, 'fetch start ' + e.name.split('/').slice(-2).join('/')]);
    lines.push([performance.timeOrigin + e.responseEnd, 'fetch end   ' + e.name.split('/').slice(-2).join('/')]);
  });
  performance.getEntriesByType('paint').forEach(function (e) {
    lines.push([performance.timeOrigin + e.startTime, 'page ' + e.name]);
  });
  performance.getEntriesByType('mark').forEach(function (e) {
    lines.push([performance.timeOrigin + e.startTime, 'mark ' + e.name]);
  });
  return JSON.stringify(lines);
})())JS";

// The script runs in the web process, so its result comes later, in the callback on the main loop.
// The lines print grouped by kind (navigation, resources, paint, marks), not sorted by time.
void PrintPageTimings(WebKitWebView* view) {
    webkit_web_view_evaluate_javascript(
        view, kTimings, -1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer) {
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            // The result is null when the script failed; the trace then simply lacks the page's
            // timings.
            if (value == nullptr) return;
            // Both clocks are read now and their difference carries page times over. If the
            // monotonic clock says 5000 and the epoch clock 1700000005000, the offset is
            // -1700000000000, and a page time of 1700000004200 becomes 4200; Mark then subtracts
            // g_t0.
            const double epochToMonotonic = NowMs() - static_cast<double>(g_get_real_time()) / 1e3;
            JSCContext* context = jsc_value_get_context(value);
            gchar* json = jsc_value_to_string(value);
            // The script returned one JSON string; parsing it gives back the array of [time,
            // label] pairs.
            JSCValue* lines = jsc_value_new_from_json(context, json);
            // The length is not asked for: reading past the last element gives undefined, which
            // ends the loop. That value is a reference too and has to be released before leaving.
            for (int i = 0;; ++i) {
                JSCValue* line = jsc_value_object_get_property_at_index(lines, i);
                if (jsc_value_is_undefined(line)) {
                    g_object_unref(line);
                    break;
                }
                JSCValue* at = jsc_value_object_get_property_at_index(line, 0);
                JSCValue* what = jsc_value_object_get_property_at_index(line, 1);
                gchar* text = jsc_value_to_string(what);
                Mark(text, jsc_value_to_double(at) + epochToMonotonic);
                g_free(text);
                g_object_unref(what);
                g_object_unref(at);
                g_object_unref(line);
            }
            g_object_unref(lines);
            g_free(json);
            g_object_unref(value);
        },
        nullptr);
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    // Indexed by WebKitLoadEvent, whose values run from 0 (started) to 3 (finished), so the order
    // here must follow the enum.
    static const char* kNames[] = {"load started", "load redirected", "load committed", "load finished"};
    Mark(kNames[event]);
    if (event != WEBKIT_LOAD_FINISHED) return;
    // The half second lets entries that arrive just after the load, such as the end of the load
    // event or a late paint, get into the report. G_SOURCE_REMOVE makes the timer fire once per
    // finished load.
    g_timeout_add(
        500,
        +[](gpointer data) -> gboolean {
            PrintPageTimings(WEBKIT_WEB_VIEW(data));
            return G_SOURCE_REMOVE;
        },
        view);
}

void TraceLoad(WebKitWebView* view) {
    g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, int, gpointer) { Mark("web process ended"); }), nullptr);
    // Connecting after the default handler puts the mark behind the view's own drawing. It prints
    // for each draw, not just the first, and FALSE lets the signal carry on.
    g_signal_connect_after(view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) -> gboolean {
                               Mark("view drawn");
                               return FALSE;
                           }),
                           nullptr);
}

// The caller owns the returned bundle. On failure the result is null and the error is set, which
// main relies on when it prints the message.
GResource* OpenBundle(GError** error) {
    if (const char* file = std::getenv("BARE_WEBKIT_BUNDLE")) return g_resource_load(file, error);
    const platform::ResourceBundle embedded = platform::EmbeddedPageBundle();
    // The bytes are wrapped, not copied, so the embedded data must outlive the bundle. The bundle
    // keeps its own reference to them, hence the unref below.
    GBytes* bytes = g_bytes_new_static(embedded.data, embedded.size);
    GResource* bundle = g_resource_new_from_data(bytes, error);
    g_bytes_unref(bytes);
    return bundle;
}

// Compares the end of the path without regard to case: for /CSS/A.CSS, n is 4 and the last four
// characters match .css. The size test keeps the pointer from starting before a path shorter than
// the extension. Each extension starts with its only dot, so none is the tail of another and the
// table's order does not matter.
const char* ContentType(const std::string& path) {
    static const std::pair<const char*, const char*> kTypes[] = {{".html", "text/html"},
                                                                 {".css", "text/css"},
                                                                 {".js", "application/javascript"},
                                                                 {".png", "image/png"},
                                                                 {".ico", "image/x-icon"},
                                                                 {".gif", "image/gif"},
                                                                 {".woff", "font/woff"},
                                                                 {".eot", "application/vnd.ms-fontobject"}};
    for (const auto& [extension, type] : kTypes) {
        const std::size_t n = std::strlen(extension);
        if (path.size() >= n && g_ascii_strcasecmp(path.c_str() + path.size() - n, extension) == 0) return type;
    }
    return "application/octet-stream";
}

// res:///CSS/a.css is the bundle's /page/CSS/a.css.
void ServeResource(WebKitURISchemeRequest* request, gpointer data) {
    auto* host = static_cast<Host*>(data);
    const std::string path = webkit_uri_scheme_request_get_path(request);
    if (g_trace) Mark(("serve " + path).c_str());
    GBytes* bytes =
        g_resource_lookup_data(host->bundle, ("/page" + path).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    // A missing file must still finish the request, with an error, or the page would go on waiting
    // for it.
    if (bytes == nullptr) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No resource %s", path.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // The request holds its own reference to the stream, and the stream to the bytes, so both can
    // be released here even if the data is read later.
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)), ContentType(path));
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void OnHostMessage(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
    auto* host = static_cast<Host*>(data);
    // This value is borrowed from the message and is not released here; the values fetched from it
    // by index are new references and are.
    JSCValue* call = webkit_javascript_result_get_js_value(message);
    JSCValue* nameValue = jsc_value_object_get_property_at_index(call, 0);
    gchar* name = jsc_value_to_string(nameValue);
    Mark(name);
    if (std::strcmp(name, "SetTitle") == 0) {
        JSCValue* title = jsc_value_object_get_property_at_index(call, 1);
        gchar* text = jsc_value_to_string(title);
        gtk_window_set_title(GTK_WINDOW(host->window), text);
        g_free(text);
        g_object_unref(title);
    } else if (std::strcmp(name, "Show") == 0) {
        JSCValue* width = jsc_value_object_get_property_at_index(call, 1);
        JSCValue* height = jsc_value_object_get_property_at_index(call, 2);
        gtk_window_resize(GTK_WINDOW(host->window), jsc_value_to_int32(width), jsc_value_to_int32(height));
        gtk_window_set_position(GTK_WINDOW(host->window), GTK_WIN_POS_CENTER);
        // Nothing else shows the window, as main shows only the view inside it. It therefore first
        // appears when the page calls Show, already resized and centred.
        gtk_window_present(GTK_WINDOW(host->window));
        g_object_unref(width);
        g_object_unref(height);
    }
    g_free(name);
    g_object_unref(nameValue);
}

}  // namespace

int main(int argc, char** argv) {
    g_trace = std::getenv("BARE_WEBKIT_TRACE") != nullptr;
    const char* t0 = std::getenv("WINDOW_OBSERVER_T0_MS");
    // The observer's start time is taken on the same monotonic clock, in milliseconds, so its
    // figures and these line up. Without it, time counts from here.
    g_t0 = t0 != nullptr ? std::atof(t0) : NowMs();
    Mark("main");
    const char* acceleration = std::getenv("BARE_WEBKIT_ACCELERATION");
    // Only the exact value "default" turns the software set-up off; unset or anything else keeps
    // it.
    const bool software = acceleration == nullptr || std::strcmp(acceleration, "default") != 0;
    if (software) {
        // The final 0 keeps a value that is already set. These calls must precede gtk_init and the
        // start of WebKit's processes, which inherit the environment.
        setenv("GDK_GL", "disable", 0);
        setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
        setenv("JSC_useJIT", "0", 0);
        setenv("GALLIUM_DRIVER", "softpipe", 0);
    }
    gtk_init(&argc, &argv);
    Mark("GTK initialised");
    GError* error = nullptr;
    Host host{OpenBundle(&error), nullptr};
    if (host.bundle == nullptr) {
        std::fprintf(stderr, "bare_webkit: the page bundle cannot be read: %s\n", error->message);
        return 1;
    }

    // The same engine set-up as the launcher's: no data kept on disk, a small memory cache.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    webkit_web_context_register_uri_scheme(context, "res", ServeResource, &host, nullptr);
    Mark("web context made");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Injection at document start puts window.external in place before the page's own scripts run.
    WebKitUserScript* stub = webkit_user_script_new(kStub, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, stub);
    webkit_user_script_unref(stub);
    // The signal's detail must equal the name registered next, which is also the name the stub
    // looks up in messageHandlers. Connecting first means no message can arrive unheard.
    g_signal_connect(content, "script-message-received::host", G_CALLBACK(OnHostMessage), &host);
    webkit_user_content_manager_register_script_message_handler(content, "host");

    Mark("user scripts added");
    host.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The stub's Quit does nothing, so closing the window is what ends the main loop.
    g_signal_connect(host.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(host.window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         Mark("window mapped");
                         return FALSE;
                     }),
                     nullptr);
    Mark("window made");
    WebKitSettings* settings = webkit_settings_new();
    if (software) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The context and the content manager can be set only at construction, so they have to be
    // passed here.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "settings", settings, nullptr));
    g_object_unref(settings);
    gtk_container_add(GTK_CONTAINER(host.window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    // The handlers are connected before the load is asked for, or the first load event would be
    // missed.
    if (g_trace) TraceLoad(view);
    Mark("view made");
    webkit_web_view_load_uri(view, "res:///index.html");
    Mark("load asked");
    gtk_main();
    g_resource_unref(host.bundle);
    return 0;
}

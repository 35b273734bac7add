// The module's one entry: initialises GTK on the display and opens the bundle.
// Built as a module: only a window run loads GTK and WebKit.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/gtk/display_answer.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/wayland_seat.h"
#include "platform/window_loader.h"

namespace {

bool Named(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// A Wayland display is named by WAYLAND_DISPLAY or WAYLAND_SOCKET, or is the default socket
// in XDG_RUNTIME_DIR, as libwayland looks for it.
bool WaylandNamed() {
    if (Named("WAYLAND_DISPLAY") || Named("WAYLAND_SOCKET")) return true;
    if (!Named("XDG_RUNTIME_DIR")) return false;
    std::error_code failure;
    return std::filesystem::exists(std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "wayland-0", failure);
}

// Only the displays the environment names are tried, so that the toolkit and libwayland
// have nothing to complain about where there is no display at all. X11 whenever an X
// server answers (XWayland included), as on every X desktop; else the Wayland display,
// natively, once it is known to have a seat. Why not, if neither.
platform::Result<> OpenDisplay() {
    const bool x11 = Named("DISPLAY");
    std::string x11Failure = "no X server answers there";
    if (x11) {
        // The toolkit is handed only a server that has answered: it would wait for ever on one
        // that never does.
        const platform::gtk::XServerAnswer answer = platform::gtk::AskXServer();
        gdk_set_allowed_backends("x11");
        if (answer == platform::gtk::XServerAnswer::kAnswered && gtk_init_check(nullptr, nullptr)) return {};
        if (answer == platform::gtk::XServerAnswer::kSilent) x11Failure = platform::gtk::SilentReason("the display");
    }
    if (!WaylandNamed()) {
        return platform::Failure{x11 ? x11Failure : "neither DISPLAY nor WAYLAND_DISPLAY is set"};
    }
    if (!Named("WAYLAND_SOCKET") && !Named("XDG_RUNTIME_DIR") && std::getenv("WAYLAND_DISPLAY")[0] != '/') {
        return platform::Failure{"XDG_RUNTIME_DIR, the folder of the Wayland display's socket, is not set"};
    }
    const platform::gtk::WaylandSeat seat = platform::gtk::AskWaylandForSeat();
    if (seat == platform::gtk::WaylandSeat::kAbsent) {
        return platform::Failure{
            "the Wayland display offers no seat: no keyboard or pointer could ever reach the window"};
    }
    if (seat == platform::gtk::WaylandSeat::kSilent) {
        return platform::Failure{x11 ? "neither the X server nor the Wayland compositor answers"
                                     : platform::gtk::SilentReason("the Wayland compositor")};
    }
    gdk_set_allowed_backends("wayland");
    if (gtk_init_check(nullptr, nullptr)) return {};
    return platform::Failure{x11 ? "neither the X server nor the Wayland compositor answers"
                                 : "the Wayland compositor does not answer"};
}

platform::WindowBackendResult CreateBackend(const platform::ResourceBundle& bundle) {
    if (const platform::Result<> display = OpenDisplay(); !display.ok()) return platform::Failure{display.reason()};
    g_autoptr(GBytes) bytes = g_bytes_new_static(bundle.data, bundle.size);
    g_autoptr(GError) failure = nullptr;
    GResource* resource = g_resource_new_from_data(bytes, &failure);
    if (resource == nullptr)
        return platform::Failure{std::string("the page bundle cannot be read: ") + failure->message};
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    // A memory cache, however small, keeps what the engine fetched ahead (the page's preloads, and
    // the files its preload scanner asks for while a script runs) for the page's own request: a
    // document viewer's has none, so every file was served twice and the fonts only after the
    // first layout. Ephemeral: nothing is kept on disk.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    return std::unique_ptr<platform::WindowBackend>(std::make_unique<platform::gtk::GtkBackend>(resource, context));
}

}  // namespace

// The loader's entry (platform/window_loader.h): the backend, or why there is none.
extern "C" __attribute__((visibility("default"))) void tl_create_window_backend(const platform::ResourceBundle* bundle,
                                                                                platform::WindowBackendResult* result) {
    *result = CreateBackend(*bundle);
}

// The module's one entry: initialises GTK on the display and opens the bundle.
// Built as a module: only a window run loads GTK and WebKit.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/wayland_seat.h"

namespace {

// X11 whenever an X server answers (XWayland included), as on every X desktop; else the
// Wayland display, natively, once it is known to have a seat. Why not, if neither.
std::optional<std::string> OpenDisplay() {
    gdk_set_allowed_backends("x11");
    if (gtk_init_check(nullptr, nullptr)) return std::nullopt;
    if (platform::gtk::WaylandDisplayHasSeat() == false) {
        return "the Wayland display offers no seat: no keyboard or pointer could ever reach the window";
    }
    gdk_set_allowed_backends("*");
    if (gtk_init_check(nullptr, nullptr)) return std::nullopt;
    return "GTK could not be initialised: no display could be opened";
}

}  // namespace

// Null with a reason when there is no display or the bundle is unreadable.
extern "C" __attribute__((visibility("default"))) platform::WindowBackend* tl_create_window_backend(
    const platform::ResourceBundle* bundle, std::string* error) {
    if (const auto reason = OpenDisplay()) {
        if (error != nullptr) *error = *reason;
        return nullptr;
    }
    g_autoptr(GBytes) bytes = g_bytes_new_static(bundle->data, bundle->size);
    g_autoptr(GError) failure = nullptr;
    GResource* resource = g_resource_new_from_data(bytes, &failure);
    if (resource == nullptr) {
        if (error != nullptr) *error = std::string("The page bundle cannot be read: ") + failure->message;
        return nullptr;
    }
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return new platform::gtk::GtkBackend(resource, context);
}

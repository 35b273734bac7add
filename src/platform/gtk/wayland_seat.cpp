#include "platform/gtk/wayland_seat.h"

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform::gtk {
namespace {

void OnGlobal(void* found, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0) *static_cast<bool*>(found) = true;
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

}  // namespace

std::optional<bool> WaylandDisplayHasSeat() {
    if (std::getenv("WAYLAND_SOCKET") != nullptr) return std::nullopt;
    const std::unique_ptr<wl_display, void (*)(wl_display*)> display(wl_display_connect(nullptr),
                                                                     wl_display_disconnect);
    if (!display) return std::nullopt;
    const std::unique_ptr<wl_registry, void (*)(wl_registry*)> registry(wl_display_get_registry(display.get()),
                                                                        wl_registry_destroy);
    static const wl_registry_listener kListener = {OnGlobal, OnGlobalRemove};
    bool found = false;
    wl_registry_add_listener(registry.get(), &kListener, &found);
    if (wl_display_roundtrip(display.get()) < 0) return std::nullopt;
    return found;
}

}  // namespace platform::gtk

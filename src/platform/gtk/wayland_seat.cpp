/*
 * Asks the Wayland compositor, over a short-lived connection of its own, whether it announces a
 * seat. The registry reports each global to OnGlobal, and a bounded round trip tells when the list
 * is complete. Only a completed round trip can give present or absent.
 */
#include "platform/gtk/wayland_seat.h"

#include "platform/gtk/display_answer.h"

#include <poll.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform::gtk {
namespace {

void OnGlobal(void* found, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0) *static_cast<bool*>(found) = true;
}

// Does nothing, but libwayland needs a handler for every event that may arrive.
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

void OnSynced(void* synced, wl_callback*, std::uint32_t) { *static_cast<bool*>(synced) = true; }

enum class Roundtrip { kDone, kFailed, kSilent };

// wl_display_roundtrip, with an end: a compositor that takes the connection and never answers
// would hold it for ever.
Roundtrip RoundtripWithin(wl_display* display, std::chrono::steady_clock::duration wait) {
    // Fixed once, so unrelated events that wake the loop cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const std::unique_ptr<wl_callback, void (*)(wl_callback*)> sync(wl_display_sync(display), wl_callback_destroy);
    static const wl_callback_listener kListener = {OnSynced};
    bool synced = false;
    wl_callback_add_listener(sync.get(), &kListener, &synced);
    while (!synced) {
        // A read can be prepared only while the queue is empty, so events already queued are
        // dispatched first.
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) return Roundtrip::kFailed;
        }
        // That dispatch may have brought the answer; polling now could wait for nothing. A
        // prepared read must be either performed or cancelled.
        if (synced) {
            wl_display_cancel_read(display);
            break;
        }
        // Requests sit in a buffer until flushed, and the compositor cannot answer a sync it has
        // not received.
        wl_display_flush(display);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready = {wl_display_get_fd(display), POLLIN, 0};
        // The check on `left` comes first because poll takes a negative timeout as no limit. With
        // 0.4 ms to go, the count is cut to 0 and the wait ends.
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            wl_display_cancel_read(display);
            return Roundtrip::kSilent;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) return Roundtrip::kFailed;
    }
    return Roundtrip::kDone;
}

}  // namespace

WaylandSeat AskWaylandForSeat() {
    if (std::getenv("WAYLAND_SOCKET") != nullptr) return WaylandSeat::kUnknown;
    const std::unique_ptr<wl_display, void (*)(wl_display*)> display(wl_display_connect(nullptr),
                                                                     wl_display_disconnect);
    if (!display) return WaylandSeat::kUnknown;
    // Declared after the display, so it is destroyed before the connection closes.
    const std::unique_ptr<wl_registry, void (*)(wl_registry*)> registry(wl_display_get_registry(display.get()),
                                                                        wl_registry_destroy);
    static const wl_registry_listener kListener = {OnGlobal, OnGlobalRemove};
    bool found = false;
    wl_registry_add_listener(registry.get(), &kListener, &found);
    switch (RoundtripWithin(display.get(), kDisplayAnswerWait)) {
        case Roundtrip::kSilent: return WaylandSeat::kSilent;
        // A broken connection says nothing about seats, so it is not reported as absent.
        case Roundtrip::kFailed: return WaylandSeat::kUnknown;
        case Roundtrip::kDone: break;
    }
    return found ? WaylandSeat::kPresent : WaylandSeat::kAbsent;
}

}  // namespace platform::gtk

// XDisplay::Ping, apart from the rest: Xlib's macros (IsViewable, None ...) would clash there.
#include "x_session.h"

#include <X11/Xlib.h>

namespace xtest {

// Measures in milliseconds how long a window's client takes to answer a _NET_WM_PING, sent as a
// window manager would send it. It uses a connection of its own and polls that for the reply until
// the patience runs out. The result is empty when the display cannot be opened or no answer comes.
std::optional<long> XDisplay::Ping(const std::string& window, std::chrono::milliseconds patience) const {
    Display* display = XOpenDisplay(m_environment.at("DISPLAY").c_str());
    if (display == nullptr) return std::nullopt;
    const Window root = DefaultRootWindow(display);
    const Window target = std::stoul(window, nullptr, 0);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    // Clients send their answer to the root window under this mask; selecting it before the ping
    // leaves means a quick answer is not missed.
    XSelectInput(display, root, SubstructureNotifyMask);
    // Kept to 31 bits so that it passes through a 32-bit message field unchanged.
    const long stamp = static_cast<long>(std::chrono::steady_clock::now().time_since_epoch().count() & 0x7FFFFFFF);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping);
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = static_cast<long>(target);
    const auto sent = std::chrono::steady_clock::now();
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
    std::optional<long> answered;
    Eventually(
        [&] {
            while (XPending(display) > 0) {
                XEvent reply;
                XNextEvent(display, &reply);
                const auto& message = reply.xclient;
                // The answer is the same message with the root as its window; the stamp tells it
                // from answers to other pings.
                if (reply.type == ClientMessage && message.window == root && message.message_type == protocols &&
                    static_cast<Atom>(message.data.l[0]) == ping && message.data.l[1] == stamp) {
                    answered =
                        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent)
                            .count();
                }
            }
            return answered.has_value();
        },
        patience);
    XCloseDisplay(display);
    return answered;
}

}  // namespace xtest

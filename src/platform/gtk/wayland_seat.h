// Whether the Wayland display that GDK would open offers a seat, asked before GTK opens it:
// GTK 3 looks up the keyboard of the display's default seat while it starts (and so does the
// web process), and warns on a display without any seat.
#pragma once

#include <optional>

namespace platform::gtk {

// True or false once the compositor answered; nullopt when there is no Wayland display to
// ask, or it is handed over as a socket that only one connection may take.
std::optional<bool> WaylandDisplayHasSeat();

}  // namespace platform::gtk

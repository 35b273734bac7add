// Whether the Wayland display that GDK would open offers a seat, asked before GTK opens it:
// GTK 3 looks up the keyboard of the display's default seat while it starts (and so does the
// web process), and warns on a display without any seat.
#pragma once

namespace platform::gtk {

// Present or absent once the compositor answered; unknown when there is no Wayland display to
// ask, or it is handed over as a socket that only one connection may take; silent when it took
// the connection and gave no answer within kDisplayAnswerWait.
enum class WaylandSeat { kPresent, kAbsent, kUnknown, kSilent };

WaylandSeat AskWaylandForSeat();

}  // namespace platform::gtk

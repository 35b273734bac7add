// Whether the display the environment names answers at all, asked before GTK opens it: the
// toolkit waits without end for a server that takes the connection and never replies (a
// stopped X server, a socket nobody serves), and the run would hang before any window.
#pragma once

#include <chrono>
#include <string>

namespace platform::gtk {

// A live display answers its connection setup within milliseconds, even on a loaded machine;
// ten seconds is far past that, and short enough that a run that cannot show its window ends
// (and gives its one start back) before anyone gives up on it.
inline constexpr std::chrono::seconds kDisplayAnswerWait{10};

// "<who> did not answer within 10 seconds", for the window-could-not-be-opened line.
std::string SilentReason(const std::string& who);

enum class XServerAnswer { kAnswered, kRefused, kSilent };

// Opens and closes a connection to DISPLAY on a helper thread, waiting kDisplayAnswerWait for
// it. A silent server leaves the thread blocked in its read; it is detached, holds nothing the
// rest of the run needs, and ends with the process.
XServerAnswer AskXServer();

}  // namespace platform::gtk

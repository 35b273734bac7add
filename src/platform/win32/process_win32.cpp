// Process set-up on Windows: the C runtime already gives a program its standard handles (none,
// for a windowed program started from the shell, where writes to them fail quietly), and
// Windows Sockets is started before the program's own code runs by the networking layer's
// static object (Boost.Asio's winsock_init), as the syslog sink needs it. Nothing is left to do.
#include "platform/process.h"

namespace platform {

void PrepareProcess() {}

}  // namespace platform

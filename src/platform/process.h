// Process set-up that the C runtime of Windows gives a program for free.
#pragma once

namespace platform {

// Makes sure descriptors 0, 1 and 2 are open (on /dev/null when the process got them
// closed), so that no file the program opens later takes the place of standard output;
// and makes a closed pipe, and a file grown past the size limit, an error of the write
// instead of a fatal signal.
void PrepareProcess();

// Keeps what main was given: where the system cannot tell a process its own command line and
// program file (no /proc), they are taken from there. Only the POSIX entry calls it; Windows
// always tells both.
void KeepMainArguments(int argc, const char* const* argv);

}  // namespace platform

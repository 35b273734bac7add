// Process set-up that the C runtime of Windows gives a program for free.
#pragma once

namespace platform {

// Makes sure descriptors 0, 1 and 2 are open (on /dev/null when the process got them
// closed), so that no file the program opens later takes the place of standard output;
// and makes a closed pipe, and a file grown past the size limit, an error of the write
// instead of a fatal signal.
void PrepareProcess();

}  // namespace platform

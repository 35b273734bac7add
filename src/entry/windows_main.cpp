// The process entry on Windows: the C runtime calls wWinMain (the program is linked with
// -municode). Declared by hand, so that this folder stays free of <windows.h>: the instance
// handles are pointers, and the entry is a C function with the stdcall convention.
#include "entry/win_main.h"
#include "platform/process.h"

extern "C" int __stdcall wWinMain(InstanceHandle instance, InstanceHandle, wchar_t*, int) {
    platform::PrepareProcess();
    return LauncherMain(instance);
}

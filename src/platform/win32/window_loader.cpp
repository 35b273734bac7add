// On Windows the window needs no module of its own: user32 and the browser control are
// part of the system, and the page is in the program's own resources.
#include <windows.h>

#include "platform/window_loader.h"

#include "platform/win32/win32_backend.h"

namespace platform {

// The window goes on the user's interactive desktop.
std::string WindowDisplayName() { return "WinSta0\\Default"; }

WindowBackendResult LoadWindowBackend(ResourceBundle) {
    return std::unique_ptr<WindowBackend>(std::make_unique<win32::Win32Backend>());
}

WindowBackendResult LoadWindowBackendFrom(const std::string&, ResourceBundle bundle) {
    return LoadWindowBackend(bundle);
}

}  // namespace platform

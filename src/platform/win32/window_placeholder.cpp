// Until the Win32 window and its WebBrowser host exist, a window run ends with the reason
// in the log. The window backend replaces this file.
#include "platform/page_bundle.h"
#include "platform/window_loader.h"

namespace platform {

// On Windows the page is in the program's own resources, served by the res: protocol.
ResourceBundle EmbeddedPageBundle() { return {}; }

WindowBackendResult LoadWindowBackend(ResourceBundle) {
    return Failure{"this build has no window yet (platform/win32 has no window backend)"};
}

}  // namespace platform

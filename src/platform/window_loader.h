// Loads the window backend (GTK + WebKitGTK) on demand, so that runs without a
// window never load the toolkit or the web engine.
#pragma once

#include <memory>
#include <string>

#include "platform/result.h"
#include "platform/window.h"

namespace platform {

// The module's file name, found next to the executable (in the build tree) or in the
// installed module folder relative to it.
inline constexpr const char* kWindowModuleName = "libtellvanlauncher-gtk.so";

using WindowBackendResult = Result<std::unique_ptr<WindowBackend>>;

// Loads the module, initialises the toolkit on the display and opens `bundle`. Fails
// when the module, the display or the bundle is missing. The module stays loaded for the
// rest of the process.
WindowBackendResult LoadWindowBackend(ResourceBundle bundle);

// The same with the module at an exact path.
WindowBackendResult LoadWindowBackendFrom(const std::string& modulePath, ResourceBundle bundle);

// The display a window is opened on, as the environment names it, for messages: DISPLAY,
// WAYLAND_DISPLAY, or both ("DISPLAY or WAYLAND_DISPLAY"); "(none)" where neither is set.
std::string WindowDisplayName();

// The module's entry, by this name: fills *result with the backend or why there is none.
using CreateWindowBackend = void (*)(const ResourceBundle* bundle, WindowBackendResult* result);
inline constexpr const char* kWindowModuleEntry = "tl_create_window_backend";

}  // namespace platform

// Loads the window backend (GTK + WebKitGTK) on demand, so that runs without a
// window never load the toolkit or the web engine.
#pragma once

#include <memory>
#include <string>

#include "platform/window.h"

namespace platform {

// The module's file name, found next to the executable (in the build tree) or in the
// installed module folder relative to it.
inline constexpr const char* kWindowModuleName = "libtellvanlauncher-gtk.so";

// Loads the module, initialises the toolkit on the display and opens `bundle`.
// Null, with the reason in *error, when the module, the display or the bundle is
// missing. The module stays loaded for the rest of the process.
std::unique_ptr<WindowBackend> LoadWindowBackend(ResourceBundle bundle, std::string* error);

// The same with the module at an exact path.
std::unique_ptr<WindowBackend> LoadWindowBackendFrom(const std::string& modulePath, ResourceBundle bundle,
                                                     std::string* error);

}  // namespace platform

// Drive C: in this process's environment (system.h).
#include <cstdlib>

#include "posix_settings.h"
#include "platform/system.h"
#include "platform/text/native_path.h"

namespace platform {

std::string DriveCRoot() {
    const char* root = std::getenv("TELLVANLAUNCHER_DRIVE_C");
    return root && *root ? root : TELLVANLAUNCHER_DRIVE_C_DEFAULT;
}

std::optional<std::string> ToNativePath(const std::wstring& path) { return ToNativePath(path, DriveCRoot()); }

}  // namespace platform

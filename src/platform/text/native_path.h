// Windows-form paths translated to native ones (the process's own drive C: root is
// the platform's: ToNativePath(path) in system.h).
#pragma once

#include <optional>
#include <string>

namespace platform {

// Translates a Windows-form path to a native one with the given root for drive C:.
// "C:\a\b" -> root + "/a/b"; native paths ("/a/b") pass unchanged; other drives have
// no native place (nullopt), as do texts that cannot be paths.
std::optional<std::string> ToNativePath(const std::wstring& path, const std::string& driveCRoot);

}  // namespace platform

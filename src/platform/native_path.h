// Windows-form paths and native paths.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The directory that stands for drive C: (TELLVANLAUNCHER_DRIVE_C, default: the build's setting).
std::string DriveCRoot();

// Translates a Windows-form path to a native one with the given root for drive C:.
// "C:\a\b" -> root + "/a/b"; native paths ("/a/b") pass unchanged; other drives have
// no native place (nullopt), as do texts that cannot be paths.
std::optional<std::string> ToNativePath(const std::wstring& path, const std::string& driveCRoot);

// The same with the root of this process's environment.
std::optional<std::string> ToNativePath(const std::wstring& path);

}  // namespace platform

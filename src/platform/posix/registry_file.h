// The file that holds the local-machine registry hive (a ".reg" export), and the rules
// it is read by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::posix {

// TELLVANLAUNCHER_HKLM, or the installed place.
std::string HivePath();

// The value's data, read from the hive file piece by piece. Only a regular file is read; it
// is opened without waiting, so a FIFO or a device in its place cannot hold the program up.
// A file that is missing, cannot be opened or read, or is something else, holds no value.
std::optional<std::vector<std::uint8_t>> FindHiveValue(const std::string& path, const std::wstring& keyPath,
                                                       const std::wstring& valueName);

}  // namespace platform::posix

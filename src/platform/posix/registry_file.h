// The file that holds the local-machine registry hive (a ".reg" export), and the rules
// it is opened by.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/result.h"

namespace platform::posix {

// A hive larger than this is not a registry export this program could have been given.
constexpr std::size_t kMaxHiveBytes = std::size_t{16} * 1024 * 1024;

// TELLVANLAUNCHER_HKLM, or the installed place.
std::string HivePath();

// The whole file, when it is a regular file of at most `limit` bytes. It is opened without
// waiting, so a FIFO or a device in its place cannot hold the program up. A missing file
// is no failure: there is simply no hive (nullopt).
Result<std::optional<std::string>> ReadHiveFile(const std::string& path, std::size_t limit);

}  // namespace platform::posix

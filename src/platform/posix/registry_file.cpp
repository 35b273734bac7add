/*
 * Looks up one value in a registry export by opening the file, checking that it is a regular one,
 * and passing it in pieces of at most 64 KiB to a search object, which is asked for its result
 * only after the end of the file was reached.
 */
#include "platform/posix/registry_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/text/registry_hive.h"

namespace platform::posix {
namespace {

constexpr std::size_t kPieceBytes = std::size_t{64} * 1024;

// Feeds the whole file to the search; false when a read fails.
bool FeedFile(int fd, RegistryValueSearch& search) {
    std::string piece(kPieceBytes, '\0');
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        search.Feed(std::string_view(piece.data(), static_cast<std::size_t>(n)));
    }
}

}  // namespace

std::string HivePath() {
    const char* path = std::getenv("TELLVANLAUNCHER_HKLM");
    // A variable set to an empty text counts as unset.
    return path && *path ? path : "/etc/tellvanlauncher/HKEY_LOCAL_MACHINE.reg";
}

std::optional<std::vector<std::uint8_t>> FindHiveValue(const std::string& path, const std::wstring& keyPath,
                                                       const std::wstring& valueName) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    RegistryValueSearch search(keyPath, valueName);
    struct stat info;
    const bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && FeedFile(fd, search);
    ::close(fd);
    // A read error midway gives up the whole search, even when earlier pieces were already fed.
    if (!read) return std::nullopt;
    return search.Finish();
}

}  // namespace platform::posix

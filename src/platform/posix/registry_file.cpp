#include "platform/posix/registry_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::posix {
namespace {

// Up to limit + 1 bytes of an open file, sized by what it holds; the reason in *failure
// when a read fails.
std::string ReadUpTo(int fd, std::size_t expected, std::size_t limit, std::string* failure) {
    std::string data(std::min(expected, limit) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == data.size()) {
            if (data.size() > limit) break;
            data.resize(limit + 1);  // it grew since it was measured
        }
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            if (n < 0) *failure = std::strerror(errno);
            break;
        }
    }
    data.resize(got);
    return data;
}

}  // namespace

std::string HivePath() {
    const char* path = std::getenv("TELLVANLAUNCHER_HKLM");
    return path && *path ? path : "/etc/tellvanlauncher/HKEY_LOCAL_MACHINE.reg";
}

Result<std::optional<std::string>> ReadHiveFile(const std::string& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return Failure{std::strerror(errno)};
    }
    std::string failure;
    std::string data;
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        failure = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        failure = "not a regular file";
    } else {
        data = ReadUpTo(fd, static_cast<std::size_t>(info.st_size), limit, &failure);
        if (failure.empty() && data.size() > limit) failure = "larger than " + std::to_string(limit) + " bytes";
    }
    ::close(fd);
    if (!failure.empty()) return Failure{failure};
    return std::optional<std::string>(std::move(data));
}

}  // namespace platform::posix

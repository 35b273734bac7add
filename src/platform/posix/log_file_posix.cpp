// The log file on POSIX (log_file.h): the folder opened once and checked through its own
// descriptor, the file opened relative to it, so no link on the way is followed after a check.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/log_file.h"
#include "platform/system.h"

namespace platform {
namespace {

// Names tried for one file: the name itself, then "-2" up to this suffix.
constexpr int kLastSuffix = 100;
constexpr mode_t kWrittenByOthers = S_IWGRP | S_IWOTH;

std::string Cause(int error) { return std::strerror(error); }

std::string KindOf(mode_t mode) {
    if (S_ISLNK(mode)) return "a link";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// The first entry on the way to `path` that stands where a folder should be, if any.
std::optional<std::string> FirstNonFolder(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        struct stat info;
        if (::lstat(prefix.c_str(), &info) != 0) return std::nullopt;
        if (!S_ISDIR(info.st_mode)) return prefix;
        if (slash == std::string::npos) return std::nullopt;
    }
}

Failure NotAFolder(const std::string& path, int error) {
    if (error == ENOTDIR) {
        if (auto blocking = FirstNonFolder(path)) return Failure{*blocking + " is a file, not a folder"};
    }
    return Failure{"the folder " + path + " could not be made: " + Cause(error)};
}

// Makes every missing folder of `folder`, as create_directories does; new ones are
// writable by their owner alone.
Result<> MakeFolders(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string prefix = folder.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return NotAFolder(prefix, errno);
        if (slash == std::string::npos) return {};
    }
}

// Opens the folder itself, never a link in its place, and checks that only root or the
// running user can change what is in it.
Result<int> OpenFolder(const std::string& folder) {
    const std::string named = "the logs folder " + folder;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (auto made = MakeFolders(folder); !made.ok()) return Failure{made.reason()};
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        const int error = errno;
        struct stat info;
        if ((error == ENOTDIR || error == ELOOP) && ::lstat(folder.c_str(), &info) == 0) {
            return Failure{named + (S_ISLNK(info.st_mode) ? " is a link" : " is a file, not a folder")};
        }
        if (error == ENOTDIR) return NotAFolder(folder, error);
        return Failure{named + " could not be opened: " + Cause(error)};
    }
    Descriptor held(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0) return Failure{named + " could not be examined: " + Cause(errno)};
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
        return Failure{named + " belongs to another user (uid " + std::to_string(info.st_uid) + ")"};
    }
    if ((info.st_mode & kWrittenByOthers) && !(info.st_mode & S_ISVTX)) {
        return Failure{named + " is writable by other users and not sticky"};
    }
    return held.release();
}

// What one name in the folder gave.
struct Attempt {
    int fd = -1;  // opened and checked
    std::uintmax_t size = 0;
    bool takenByAnotherUser = false;
    std::string failure;
};

Attempt Taken() { return {-1, 0, true, ""}; }
Attempt Failed(std::string why) { return {-1, 0, false, std::move(why)}; }

// Why the name could not be opened, from what stands there now.
Attempt Refused(int folder, const std::string& name, const std::string& path, int error) {
    struct stat info;
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISREG(info.st_mode) && info.st_uid != ::geteuid()) return Taken();
        if (!S_ISREG(info.st_mode)) return Failed(path + " is " + KindOf(info.st_mode));
    }
    return Failed(path + " could not be opened: " + Cause(error));
}

Attempt OpenIn(int folder, const std::string& name, const std::string& path) {
    // Non-blocking: a FIFO without a reader fails at once, one with a reader is refused below.
    const int fd = ::openat(folder, name.c_str(),
                            O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return Refused(folder, name, path, errno);
    Descriptor held(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0) return Failed(path + " could not be examined: " + Cause(errno));
    if (!S_ISREG(info.st_mode)) return Failed(path + " is " + KindOf(info.st_mode));
    if (info.st_uid != ::geteuid()) return Taken();
    if (info.st_nlink != 1) return Failed(path + " has other names (hard links)");
    if ((info.st_mode & kWrittenByOthers) && ::fchmod(fd, info.st_mode & ~kWrittenByOthers & 07777) != 0) {
        return Failed(path + " could not be closed to others: " + Cause(errno));
    }
    return {held.release(), static_cast<std::uintmax_t>(info.st_size), false, ""};
}

// "launcher-…_12-00-00.log" with suffix 2: "launcher-…_12-00-00-2.log".
std::string WithSuffix(const std::string& name, int suffix) {
    if (suffix == 1) return name;
    const std::size_t dot = name.rfind('.');
    const std::size_t at = dot == std::string::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, at) + "-" + std::to_string(suffix) + name.substr(at);
}

}  // namespace

Result<LogFile> OpenLogFile(const std::wstring& path) {
    const auto native = ToNativePath(path);
    if (!native) return Failure{"the log file has no place on this machine"};
    const std::size_t slash = native->rfind('/');
    if (slash == std::string::npos || slash + 1 == native->size()) return Failure{*native + " names no file"};
    const std::string folderPath = slash == 0 ? "/" : native->substr(0, slash);
    const std::string name = native->substr(slash + 1);

    auto folder = OpenFolder(folderPath);
    if (!folder.ok()) return Failure{folder.reason()};
    const Descriptor heldFolder(folder.value());
    const std::string base = folderPath == "/" ? "/" : folderPath + "/";
    for (int suffix = 1; suffix <= kLastSuffix; ++suffix) {
        const std::string candidate = WithSuffix(name, suffix);
        std::string file = base;
        file += candidate;
        Attempt attempt = OpenIn(heldFolder.get(), candidate, file);
        if (attempt.fd >= 0) return LogFile(attempt.fd, std::move(file), attempt.size);
        if (!attempt.takenByAnotherUser) return Failure{attempt.failure};
    }
    return Failure{*native + " and its next names up to -" + std::to_string(kLastSuffix) + " belong to other users"};
}

void LogFile::Close() {
    if (IsOpen()) ::close(static_cast<int>(std::exchange(m_handle, kNoHandle)));
}

Result<> LogFile::Append(std::string_view bytes) {
    if (!IsOpen()) return Failure{"no log file is open"};
    while (!bytes.empty()) {
        const ssize_t written = ::write(static_cast<int>(m_handle), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return Failure{m_path + ": " + Cause(errno)};
        if (written == 0) return Failure{m_path + ": nothing could be written"};
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace platform

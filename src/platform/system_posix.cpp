// The kernel services on POSIX: /proc for the process's own facts, the file system
// for files, a ".reg" export file for the local-machine registry hive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/native_path.h"
#include "platform/registry_hive.h"
#include "platform/system.h"
#include "platform/unicode.h"
#include "platform/windows_args.h"

namespace platform {
namespace {

// A hive larger than this is not a registry export this program could have been given.
constexpr std::size_t kMaxHiveBytes = std::size_t{16} * 1024 * 1024;

// Why the hive could not be read at the last query; empty when it could, or when there is none.
std::string& HiveFailure() {
    static std::string failure;
    return failure;
}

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

// The whole file, when it is a regular file of at most `limit` bytes. It is opened without
// waiting, so a FIFO or a device in its place cannot hold the program up. A missing file
// is no failure: there is simply no hive.
std::optional<std::string> ReadHiveFile(const std::string& path, std::size_t limit) {
    std::string& failure = HiveFailure();
    failure.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT) failure = std::strerror(errno);
        return std::nullopt;
    }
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
    if (!failure.empty()) return std::nullopt;
    return data;
}

std::string HivePath() {
    const char* path = std::getenv("TELLVANLAUNCHER_HKLM");
    return path && *path ? path : "/etc/tellvanlauncher/HKEY_LOCAL_MACHINE.reg";
}

}  // namespace

std::wstring GetCommandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::wstring> argv;
    std::size_t start = 0;
    while (start < raw.size()) {
        const std::size_t end = raw.find('\0', start);
        const std::size_t stop = end == std::string::npos ? raw.size() : end;
        argv.push_back(NativeToWide(std::string_view(raw).substr(start, stop - start)));
        start = stop + 1;
    }
    return JoinCommandLine(argv);
}

ModuleFileName GetModuleFileName(std::size_t bufferUnits) {
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer || bufferUnits == 0) return {};
    ModuleFileName module{NativeToWide(std::string_view(buffer, static_cast<std::size_t>(length)))};
    if (module.path.size() >= bufferUnits) {
        module.path.resize(bufferUnits - 1);
        module.cut = true;
    }
    return module;
}

std::optional<std::wstring> GetSystemDirectory() { return L"C:\\Windows\\System32"; }

bool PathExists(const std::wstring& path) {
    const auto native = ToNativePath(path);
    struct stat info;
    return native && ::lstat(native->c_str(), &info) == 0;
}

bool DeleteFile(const std::wstring& path) {
    const auto native = ToNativePath(path);
    return native && ::unlink(native->c_str()) == 0;
}

std::optional<std::vector<std::uint8_t>> QueryLocalMachineValue(const std::wstring& keyPath,
                                                                const std::wstring& valueName, std::size_t maxBytes) {
    const auto bytes = ReadHiveFile(HivePath(), kMaxHiveBytes);
    if (!bytes) return std::nullopt;
    auto data = RegistryHive::Parse(*bytes).Value(keyPath, valueName);
    if (!data || data->size() > maxBytes) return std::nullopt;
    return data;
}

std::optional<std::string> LocalMachineHiveFailure() {
    if (HiveFailure().empty()) return std::nullopt;
    return "The registry hive " + HivePath() + " could not be read: " + HiveFailure();
}

// No Windows version exists here: the query answers, for a platform that is not NT.
bool GetVersionEx(OsVersionRecord& record) {
    const std::uint32_t size = record.osVersionInfoSize;
    std::memset(&record, 0, sizeof record);
    record.osVersionInfoSize = size;
    return true;
}

bool RtlGetVersion(OsVersionRecord&) { return false; }

bool IsDebuggerPresent() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) == 0) return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
    }
    return false;
}

// A debugger shows each message as one entry; on standard error an entry is a line,
// written with one call so that entries of several processes do not mix.
void OutputDebugString(const std::string& message) {
    const std::string entry = message + '\n';
    std::size_t written = 0;
    while (written < entry.size()) {
        const ssize_t n = ::write(STDERR_FILENO, entry.data() + written, entry.size() - written);
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace platform

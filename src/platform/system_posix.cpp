// The kernel services on POSIX: /proc for the process's own facts, the file system
// for files, a ".reg" export file for the local-machine registry hive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/native_path.h"
#include "platform/registry_hive.h"
#include "platform/system.h"
#include "platform/unicode.h"
#include "platform/windows_args.h"

namespace platform {
namespace {

// A hive larger than this is not a registry export this program could have been given.
constexpr std::streamsize kMaxHiveBytes = 16 * 1024 * 1024;

std::optional<std::string> ReadSmallFile(const std::string& path, std::streamsize limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(limit) + 1);
    in.read(bytes.data(), limit + 1);
    if (in.bad() || in.gcount() > limit) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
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
        argv.push_back(Utf8ToWide(std::string_view(raw).substr(start, stop - start)));
        start = stop + 1;
    }
    return JoinCommandLine(argv);
}

ModuleFileName GetModuleFileName(std::size_t bufferUnits) {
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer || bufferUnits == 0) return {};
    ModuleFileName module{Utf8ToWide(std::string_view(buffer, static_cast<std::size_t>(length)))};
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
                                                                const std::wstring& valueName,
                                                                std::size_t maxBytes) {
    const auto bytes = ReadSmallFile(HivePath(), kMaxHiveBytes);
    if (!bytes) return std::nullopt;
    auto data = RegistryHive::Parse(*bytes).Value(keyPath, valueName);
    if (!data || data->size() > maxBytes) return std::nullopt;
    return data;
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

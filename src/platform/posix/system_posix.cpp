// The kernel services on POSIX: /proc for the process's own facts (program_arguments.h), the file system
// for files, a ".reg" export file for the local-machine registry hive (registry_file.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/posix/program_arguments.h"
#include "platform/posix/registry_file.h"
#include "platform/system.h"
#include "platform/text/unicode.h"
#include "platform/text/windows_args.h"

namespace platform {

std::wstring GetCommandLineW() {
    std::vector<std::wstring> argv;
    for (const std::string& argument : posix::ProcessArguments()) argv.push_back(NativeToWide(argument));
    return JoinCommandLine(argv);
}

ModuleFileName GetModuleFileNameW(std::size_t bufferUnits) {
    const std::string path = posix::ProgramPath();
    if (path.empty() || bufferUnits == 0) return {};
    ModuleFileName module{NativeToWide(path)};
    if (module.path.size() >= bufferUnits) {
        module.path.resize(bufferUnits - 1);
        module.cut = true;
    }
    return module;
}

std::optional<std::wstring> GetSystemDirectoryW() { return L"C:\\Windows\\System32"; }

bool PathExists(const std::wstring& path) {
    const auto native = ToNativePath(path);
    struct stat info;
    return native && ::lstat(native->c_str(), &info) == 0;
}

bool DeleteFileW(const std::wstring& path) {
    const auto native = ToNativePath(path);
    return native && ::unlink(native->c_str()) == 0;
}

Result<> CreateEmptyFile(const std::wstring& path) {
    const auto native = ToNativePath(path);
    if (!native) return Failure{"the path " + WideToUtf8(path) + " is on no drive"};
    const int fd = ::open(native->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return Failure{*native + ": " + std::strerror(errno)};
    ::close(fd);
    return {};
}

std::optional<std::vector<std::uint8_t>> QueryLocalMachineValue(const std::wstring& keyPath,
                                                                const std::wstring& valueName, std::size_t maxBytes) {
    auto data = posix::FindHiveValue(posix::HivePath(), keyPath, valueName);
    if (!data || data->size() > maxBytes) return std::nullopt;
    return data;
}

// No Windows version exists here: the query answers, for a platform that is not NT.
bool GetVersionExW(OsVersionRecord& record) {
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
void OutputDebugStringA(const std::string& message) {
    const std::string entry = message + '\n';
    std::size_t written = 0;
    while (written < entry.size()) {
        const ssize_t n = ::write(STDERR_FILENO, entry.data() + written, entry.size() - written);
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace platform

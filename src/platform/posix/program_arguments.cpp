/*
 * Finds the process's arguments and program file from /proc, falling back to the copy of main's
 * arguments. That copy is empty until KeepMainArguments has run, so an earlier fallback yields
 * nothing.
 */
#include "platform/posix/program_arguments.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/process.h"

namespace platform {
namespace {

std::vector<std::string>& MainArguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

std::string RealPath(const std::string& path) {
    // With a null buffer realpath allocates the result by malloc, hence free; failure becomes an
    // empty string.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? resolved.get() : "";
}

bool IsExecutableFile(const std::string& path) {
    struct stat info;
    // Folders can pass X_OK too, so the regular-file test is needed.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

void KeepMainArguments(int argc, const char* const* argv) { MainArguments().assign(argv, argv + argc); }

namespace posix {

std::vector<std::string> ProcessArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (raw.empty()) return MainArguments();  // no /proc: every process has its argv[0] there
    std::vector<std::string> arguments;
    for (std::size_t start = 0; start < raw.size();) {
        // Each argument ends in a NUL: "a\0\0b\0" gives "a", "" and "b", with no extra entry after
        // the last NUL.
        const std::size_t end = std::min(raw.find('\0', start), raw.size());
        arguments.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

std::string ProgramPath() {
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink cuts long paths silently and adds no terminator. A full buffer may be cut short, so
    // it yields an empty result instead of the fallback.
    if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer) {
        return std::string(buffer, static_cast<std::size_t>(length));
    }
    if (length > 0 || MainArguments().empty()) return "";
    return ResolveProgramName(MainArguments().front());
}

std::string ResolveProgramName(const std::string& argv0) {
    if (argv0.empty()) return "";
    // A relative name depends on the current working directory, so a chdir since the start can
    // change the answer.
    if (argv0.find('/') != std::string::npos) return IsExecutableFile(argv0) ? RealPath(argv0) : "";
    // The search the shell and execvp make; an empty entry is the working directory.
    const char* searchPath = std::getenv("PATH");
    const std::string folders = searchPath ? searchPath : "/bin:/usr/bin";
    // The <= keeps a trailing empty entry: "/bin:" has size 5, so start 5 still runs and gives
    // ".".
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        std::string candidate = end == start ? "." : folders.substr(start, end - start);
        candidate += '/';
        candidate += argv0;
        if (IsExecutableFile(candidate)) return RealPath(candidate);
        start = end + 1;
    }
    return "";
}

}  // namespace posix
}  // namespace platform

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/native_path.h"
#include "platform/shell.h"
#include "platform/unicode.h"
#include "platform/windows_args.h"

extern char** environ;

namespace platform {
namespace {

std::string Setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// The program the way execvp would find it, looked up before fork so that the child
// only makes calls that are safe there.
std::optional<std::string> FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string directories = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= directories.size()) {
        const std::size_t end = std::min(directories.find(':', start), directories.size());
        const std::string directory = end > start ? directories.substr(start, end - start) : ".";
        const std::string candidate = directory + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// Starts argv detached: a first child starts a new session and forks the program, then
// ends at once and is reaped here, so nothing of the program is left for us to wait on.
// An exec that fails comes back through a pipe that closes on a successful exec.
std::optional<std::string> SpawnDetached(const std::vector<std::string>& args) {
    const auto program = FindProgram(args.front());
    if (!program) return "could not start " + args.front() + ": not found";
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return std::string("could not start: ") + std::strerror(errno);
    const pid_t first = ::fork();
    if (first < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return std::string("could not start: ") + std::strerror(errno);
    }
    if (first == 0) {
        ::setsid();
        if (::fork() == 0) {
            // The launcher ignores SIGPIPE and GTK may block signals: the program gets the defaults.
            std::signal(SIGPIPE, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(program->c_str(), argv.data(), environ);
            const int error = errno;
            (void)!::write(report[1], &error, sizeof error);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == sizeof error) return "could not start " + *program + ": " + std::strerror(error);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ShellExecuteRunas(const std::wstring& file, const std::wstring& parameters) {
    const auto nativeFile = ToNativePath(file);
    if (!nativeFile) return "no such file: " + WideToUtf8(file);
    std::vector<std::string> args{Setting("TELLVANLAUNCHER_ELEVATE", "pkexec"), *nativeFile};
    for (const std::wstring& argument : SplitArguments(parameters)) args.push_back(WideToUtf8(argument));
    return SpawnDetached(args);
}

std::optional<std::string> ShellExecuteOpen(const std::wstring* target) {
    if (!target) return std::nullopt;
    return SpawnDetached({Setting("TELLVANLAUNCHER_OPEN", "xdg-open"), WideToUtf8(*target)});
}

}  // namespace platform

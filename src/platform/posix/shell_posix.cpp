#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "platform/engine_environment.h"
#include "platform/posix/replaceable.h"
#include "platform/system.h"
#include "platform/shell.h"
#include "platform/text/unicode.h"
#include "platform/text/windows_args.h"

namespace platform {
namespace {

// The descriptor on which the elevation helper holds the report pipe (see ShellExecuteRunas).
constexpr int kReportFd = 3;

std::string Setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// How a started program is set up: a session of its own, so that it outlives the
// launcher and its terminal; the default disposition for every signal and no blocked
// signal (the launcher ignores SIGPIPE and SIGXFSZ, GTK may block some); and, of the launcher's
// descriptors, only 0, 1 and 2 (plus the report pipe, when one is kept on kReportFd); the
// environment as the user set it, without the engine's defaults that a window run added.
// Everything is prepared here, so that a forked child only has to call Spawn.
class SpawnSetup {
public:
    SpawnSetup(std::vector<std::string> args, int reportFd)
        : m_args(std::move(args)), m_environment(StartedProgramEnvironment()) {
        for (const std::string& arg : m_args) m_argv.push_back(const_cast<char*>(arg.c_str()));
        m_argv.push_back(nullptr);
        for (const std::string& entry : m_environment) m_envp.push_back(const_cast<char*>(entry.c_str()));
        m_envp.push_back(nullptr);
        ::posix_spawnattr_init(&m_attr);
        sigset_t signals;
        sigemptyset(&signals);
        ::posix_spawnattr_setsigmask(&m_attr, &signals);
        sigfillset(&signals);
        ::posix_spawnattr_setsigdefault(&m_attr, &signals);
        ::posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        ::posix_spawn_file_actions_init(&m_actions);
        // dup2 onto a descriptor clears its close-on-exec flag, also when it is the same one.
        if (reportFd >= 0) ::posix_spawn_file_actions_adddup2(&m_actions, reportFd, kReportFd);
        ::posix_spawn_file_actions_addclosefrom_np(&m_actions, reportFd >= 0 ? kReportFd + 1 : 3);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&m_actions);
        ::posix_spawnattr_destroy(&m_attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Starts the program (looked up on PATH like execvp); the error number on failure, else 0.
    int Spawn(pid_t* pid) const {
        return ::posix_spawnp(pid, m_argv.front(), &m_actions, &m_attr, m_argv.data(), m_envp.data());
    }

private:
    std::vector<std::string> m_args;
    std::vector<char*> m_argv;
    std::vector<std::string> m_environment;  // the user's: without the engine's defaults
    std::vector<char*> m_envp;
    posix_spawnattr_t m_attr;
    posix_spawn_file_actions_t m_actions;
};

std::string CouldNotStart(const std::string& program, int error) {
    return "could not start " + program + ": " + std::strerror(error);
}

int WaitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Blocks until every holder of the pipe's write end has closed it; nothing is ever written.
void WaitForEndOfFile(int fd) {
    char byte;
    for (;;) {
        const ssize_t got = ::read(fd, &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR)) return;
    }
}

// The name the kernel gives a process from the file it last executed; a process that
// has ended keeps it until it is reaped.
std::string ProcessName(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// What the elevation helper's end says, in words for whoever reads the log. pkexec ends
// with 126 when the authentication dialog was dismissed and with 127 when authorisation
// was refused or failed, and on its own errors (no agent, no such program).
std::string HelperEnded(const std::string& helper, int status) {
    if (WIFSIGNALED(status)) return helper + " was ended by signal " + std::to_string(WTERMSIG(status));
    const int code = WEXITSTATUS(status);
    const std::string ended = "(" + helper + " ended with " + std::to_string(code) + ")";
    if (code == 126) return "the administrator password was not given " + ended;
    if (code == 127) return "administrator rights were not granted, or " + helper + " failed " + ended;
    return helper + " did not start it " + ended;
}

}  // namespace

// The helper is started as our own child, so that it has a living parent for polkit to
// ask about (pkexec refuses an orphan), with the write end of a pipe on kReportFd. pkexec
// marks every descriptor above 2 close-on-exec just before it executes the program, so
// the pipe reaches its end of file when the helper either executes the program in its own
// place or ends. Which of the two: the kernel renames a process to the file it executes,
// so a process that has taken another name has started the program (it may even have
// ended already), and one that ends under the helper's name never did. The end of file
// comes a moment before either is visible (descriptors are closed before the renaming
// and before the process is reaped), hence the short poll. The program keeps our child's
// pid and is left to run; it is reparented when the launcher ends.
Result<> ShellExecuteRunas(const std::wstring& file, const std::wstring& parameters) {
    const auto nativeFile = ToNativePath(file);
    if (!nativeFile) return Failure{"the program " + WideToUtf8(file) + " does not exist"};
    // Like the shell, which fails before any prompt for a missing file. And nothing that
    // another user could have put there gets administrator rights.
    if (auto safe = OnlyRootOrTheUserCanReplace(*nativeFile); !safe.ok()) return safe;
    std::vector<std::string> args{Setting("TELLVANLAUNCHER_ELEVATE", "pkexec"), *nativeFile};
    for (const std::wstring& argument : SplitArguments(parameters)) args.push_back(WideToNative(argument));
    const std::string helper = BaseName(args.front());

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return Failure{CouldNotStart(args.front(), errno)};
    pid_t pid = 0;
    const int error = SpawnSetup(args, report[1]).Spawn(&pid);
    ::close(report[1]);
    if (error != 0) {
        ::close(report[0]);
        return Failure{CouldNotStart(args.front(), error)};
    }
    WaitForEndOfFile(report[0]);
    ::close(report[0]);

    // The kernel keeps the first 15 bytes of the file name.
    const std::string helperName = helper.substr(0, 15);
    for (int tries = 0; tries < 2000; ++tries) {
        siginfo_t ended{};
        if (::waitid(P_PID, pid, &ended, WEXITED | WNOHANG | WNOWAIT) != 0) return {};
        const bool stillTheHelper = ProcessName(pid) == helperName;
        if (ended.si_pid != 0) {
            const int status = WaitForExit(pid);
            if (stillTheHelper) return Failure{HelperEnded(helper, status)};
            return {};
        }
        if (!stillTheHelper) return {};
        ::usleep(1000);
    }
    return {};  // a program named like the helper
}

// The opener is started by a short-lived intermediate child, so that it is not ours to
// reap; the intermediate's exit code carries the spawn's error number (0: started).
Result<> ShellExecuteOpen(const std::wstring* target) {
    if (!target) return {};
    const std::vector<std::string> args{Setting("TELLVANLAUNCHER_OPEN", "xdg-open"), WideToUtf8(*target)};
    const SpawnSetup setup(args, -1);
    const pid_t intermediate = ::fork();
    if (intermediate < 0) return Failure{CouldNotStart(args.front(), errno)};
    if (intermediate == 0) {
        pid_t pid = 0;
        ::_exit(setup.Spawn(&pid) & 0xFF);
    }
    const int status = WaitForExit(intermediate);
    if (!WIFEXITED(status)) return Failure{args.front() + " was not started: its starter was ended by a signal"};
    if (const int error = WEXITSTATUS(status); error != 0) return Failure{CouldNotStart(args.front(), error)};
    return {};
}

}  // namespace platform

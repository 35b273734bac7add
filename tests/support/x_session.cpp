/*
 * Runs a throwaway X desktop out of child processes and reads window facts back through
 * command-line X clients. Child is the base of it all: it spawns a program, splits its piped
 * output into lines and reaps it, and the servers, the window manager and each short-lived client
 * go through it. XSession's constructor starts things in the order they depend on each other,
 * filling the inherited environment as display and bus addresses become known. XDisplay's queries
 * then run a client with that environment and parse its text. Start-up failures throw, while a
 * query that finds nothing gives nullopt, false or empty text.
 */
#include "x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace xtest {
namespace {

// An inherited entry that `extra` also names is left out, so no variable appears twice: with
// HOME=/x in `extra`, the inherited HOME=... is skipped and HOME=/x appended.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (!extra.contains(text.substr(0, text.find('=')))) env.push_back(text);
    }
    for (const auto& [name, value] : extra) env.push_back(std::string(name).append("=").append(value));
    return env;
}

// The pointers lead into `texts`, which must stay alive and unchanged while they are in use. The
// closing null is how the spawn call finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, bool readOutput,
             const std::string& errorFile) {
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Both pipe ends are close-on-exec; the dup2 onto descriptor 1 yields a copy that is not, so
    // the program keeps just its standard output.
    if (readOutput) {
        if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    }
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // File actions run in the order added, so this copy of descriptor 2 has to follow the one that
    // opens the error file.
    if (!readOutput) posix_spawn_file_actions_adddup2(&actions, 2, 1);
    std::vector<std::string> args = argv;
    std::vector<std::string> envTexts = MergedEnvironment(env);
    auto argp = Pointers(args);
    auto envp = Pointers(envTexts);
    const int failed = posix_spawnp(&m_pid, argv[0].c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (readOutput) {
        // While the parent held this write end open, reading the pipe would never reach its end,
        // even after the child had gone.
        close(pipeFds[1]);
        m_output = pipeFds[0];
    }
    if (failed != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(failed));
}

// Asks with SIGTERM first, and after five seconds kills and waits without a limit, so no zombie
// stays behind. A child already reaped is not signalled, since its process id may belong to
// another process by then.
Child::~Child() {
    if (!m_exited && m_pid > 0) {
        kill(m_pid, SIGTERM);
        if (!WaitForExit(5s)) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    if (m_output >= 0) close(m_output);
}

// False has two meanings, which callers tell apart by m_output: still open means nothing came in
// time, -1 means the output has ended. Text after the last newline waits in m_partial: reading
// "ab\ncd" adds the line "ab" and keeps "cd" for the next read.
bool Child::ReadSome(std::chrono::milliseconds patience) {
    if (m_output < 0) return false;
    pollfd watch{m_output, POLLIN, 0};
    if (poll(&watch, 1, static_cast<int>(patience.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(m_output, buffer, sizeof buffer);
    if (got <= 0) {
        close(m_output);
        m_output = -1;
        return false;
    }
    m_partial.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = m_partial.find('\n')) != std::string::npos;) {
        m_lines.push_back(m_partial.substr(0, end));
        m_partial.erase(0, end + 1);
    }
    return true;
}

// m_scanned remembers how far earlier calls have looked, so each line is examined once and a
// second call for the same text finds the next match. The wait ends early when the output closes.
std::optional<std::string> Child::WaitForLine(const std::string& text, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        for (; m_scanned < m_lines.size(); ++m_scanned) {
            if (m_lines[m_scanned].find(text) != std::string::npos) return m_lines[m_scanned++];
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || (!ReadSome(left) && m_output < 0)) return std::nullopt;
    }
}

std::optional<int> Child::WaitForExit(std::chrono::milliseconds patience) {
    int status = 0;
    const bool ended = Eventually(
        [&] {
            // The output is drained while waiting, because a child blocked on a full pipe would
            // never exit.
            while (m_output >= 0 && ReadSome(0ms)) {
            }
            return waitpid(m_pid, &status, WNOHANG) == m_pid;
        },
        patience);
    if (!ended) return std::nullopt;
    // The successful waitpid has consumed the status, so it can be collected only once; callers
    // keep the returned value.
    m_exited = true;
    // Picks up what the child wrote just before it ended. The 100 ms limit matters when a
    // descendant still holds the pipe open and no end of file comes.
    while (ReadSome(100ms)) {
    }
    return status;
}

namespace {

struct WindowManagerCommand {
    WindowManager manager;
    const char* name;
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
};

const std::vector<WindowManagerCommand>& WindowManagerCommands() {
    static const std::vector<WindowManagerCommand> commands{
        {WindowManager::Openbox, "openbox", {"openbox"}, {}},
        {WindowManager::Mutter, "mutter", {"mutter", "--x11", "--replace"}, {}},
        {WindowManager::KWin, "kwin", {"kwin_x11", "--replace"}, {{"KWIN_COMPOSE", "N"}}},
        {WindowManager::Xfwm4, "xfwm4", {"xfwm4", "--replace", "--compositor=off"}, {}},
    };
    return commands;
}

// A window manager that follows EWMH names a check window of its own on the root window, and
// the check window names itself: both are set once the manager has taken the screen.
bool ManagesTheScreen(const XDisplay& x) {
    const auto checkWindow = [&x](const std::vector<std::string>& xprop) -> std::optional<std::string> {
        std::istringstream answer(x.Run(xprop));
        std::string word;
        // xprop prints the window id after a "#", as in "window id # 0x200001"; without the
        // property there is no "#" and the result is nullopt.
        while (answer >> word) {
            if (word == "#" && answer >> word) return word;
        }
        return std::nullopt;
    };
    const auto named = checkWindow({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
    // The first test is needed because two missing answers would also compare equal.
    return named && checkWindow({"xprop", "-id", *named, "_NET_SUPPORTING_WM_CHECK"}) == named;
}

std::string HowItEnded(int status) {
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return "ended with exit code " + std::to_string(WEXITSTATUS(status));
}

std::string XServerState(Child& server) {
    const auto ended = server.WaitForExit(0ms);
    return ended ? HowItEnded(*ended) : "still running";
}

// What a connection to the display's socket meets: X clients try the abstract one first, then
// the file in /tmp/.X11-unix; "answers", or why not.
std::string SocketAnswer(const std::string& display, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + display.substr(1);
    // An abstract name starts with a zero byte, so the path is then copied one byte further in.
    // Its length is counted exactly, as no terminator marks its end: for ":5" the path has 17
    // bytes, giving 2 + 17 + 1 = 20 on Linux.
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    // The reason is taken before close, which may overwrite errno.
    const std::string why = answered ? "answers" : std::strerror(errno);
    close(fd);
    return (abstract ? "@" : "") + path + ": " + why;
}

std::string TextOf(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

std::optional<WindowManager> WindowManagerNamed(const std::string& name) {
    for (const auto& command : WindowManagerCommands()) {
        if (name == command.name) return command.manager;
    }
    return std::nullopt;
}

XSession::XSession(const std::vector<Monitor>& monitors, WindowManager windowManager) : XDisplay({}) {
    char folder[] = "/tmp/tl-window-test-XXXXXX";
    if (mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_folder = folder;
    for (const char* sub : {"/home", "/run", "/gates"}) std::filesystem::create_directory(m_folder + sub);
    // The XDG rules want the runtime directory accessible to its owner alone.
    std::filesystem::permissions(m_folder + "/run", std::filesystem::perms::owner_all);

    // Xvfb picks a free display and writes its number to standard output (-displayfd 1). It
    // must not reset when its last client leaves (-noreset): until the window manager is in,
    // each look for its check window is that last client, and a reset drops the connections
    // it has accepted but not yet set up, the window manager's among them.
    std::vector<std::string> server{"Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp"};
    if (monitors.size() > 1) server.emplace_back("+xinerama");
    for (std::size_t n = 0; n < monitors.size(); ++n) {
        server.insert(server.end(),
                      {"-screen", std::to_string(n),
                       std::to_string(monitors[n].width) + "x" + std::to_string(monitors[n].height) + "x24"});
    }
    m_server.emplace(server, std::map<std::string, std::string>{}, true, m_folder + "/xvfb.log");
    // Empty text matches any line, so this takes the first one, the display number; "7" becomes
    // ":7".
    auto number = m_server->WaitForLine("");
    if (!number) throw std::runtime_error("Xvfb did not start");
    m_display = ":" + *number;
    m_environment = {{"DISPLAY", m_display},
                     {"HOME", m_folder + "/home"},
                     {"XDG_RUNTIME_DIR", m_folder + "/run"},
                     {"XDG_CONFIG_HOME", m_folder + "/home/.config"},
                     {"XDG_CACHE_HOME", m_folder + "/home/.cache"},
                     {"XDG_DATA_HOME", m_folder + "/home/.local/share"},
                     {"HOST_GATES", m_folder + "/gates"}};
    // The result is dereferenced unchecked, so every WindowManager value needs its row in
    // WindowManagerCommands.
    const auto& command = *std::find_if(WindowManagerCommands().begin(), WindowManagerCommands().end(),
                                        [&](const auto& c) { return c.manager == windowManager; });
    // The bus comes before the window manager, whose environment is copied below and must already
    // hold the bus address.
    if (windowManager != WindowManager::Openbox) {
        m_bus.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                      Environment(), true, m_folder + "/bus.log");
        const auto address = m_bus->WaitForLine("");
        if (!address) throw std::runtime_error("the session bus did not start");
        m_environment["DBUS_SESSION_BUS_ADDRESS"] = *address;
    }
    // Working on a copy keeps the manager's own settings, such as KWIN_COMPOSE, away from the
    // clients run later.
    auto managerEnvironment = Environment();
    managerEnvironment.insert(command.env.begin(), command.env.end());
    const std::string log = m_folder + "/" + command.name + ".log";
    m_windowManager.emplace(command.argv, managerEnvironment, false, log);
    // kwin and mutter take several seconds to start on a busy machine; one that has ended will not.
    std::optional<int> ended;
    // The wait also stops when the manager ends, so true alone does not mean success and `ended`
    // is checked as well. Stopping there also preserves the status, which a further WaitForExit
    // could not fetch again.
    const bool managed = Eventually(
        [&] {
            ended = m_windowManager->WaitForExit(0ms);
            return ended || ManagesTheScreen(*this);
        },
        3 * kPatience);
    if (!managed || ended) {
        const std::string why =
            ended ? HowItEnded(*ended) : "no check window after " + std::to_string((3 * kPatience).count()) + " s";
        throw std::runtime_error(std::string(command.name) + " did not start (" + why + "); its log:\n" + TextOf(log) +
                                 "the X server (" + XServerState(*m_server) + "; " + SocketAnswer(m_display, true) +
                                 "; " + SocketAnswer(m_display, false) + ")'s log:\n" + TextOf(m_folder + "/xvfb.log"));
    }
}

// Clients go before the server they are connected to, and the folder last, as the processes keep
// their logs and home in it. The error code keeps a failed removal from throwing out of the
// destructor.
XSession::~XSession() {
    m_windowManager.reset();
    m_bus.reset();
    m_server.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

// The exit status is dropped, so a client that fails looks like one that printed little or
// nothing. One still running after ten seconds is ended by Child's destructor.
std::string XDisplay::Run(const std::vector<std::string>& argv) const {
    Child client(argv, Environment(), true);
    std::string out;
    client.WaitForExit(10s);
    for (const auto& line : client.Lines()) out += line + "\n";
    return out;
}

std::optional<std::string> XDisplay::WindowNamed(const std::string& title, bool viewableOnly) const {
    std::vector<std::string> search{"xdotool", "search"};
    if (viewableOnly) search.emplace_back("--onlyvisible");
    search.insert(search.end(), {"--name", "^" + title + "$"});
    std::istringstream ids(Run(search));
    std::string id;
    if (ids >> id) return id;
    return std::nullopt;
}

bool XDisplay::IsViewable(const std::string& window) const {
    return Run({"xwininfo", "-id", window}).find("Map State: IsViewable") != std::string::npos;
}

// xwininfo gives the client area and _NET_FRAME_EXTENTS the frame widths as left, right, top,
// bottom. A client area of 800x600 at 101,120 with extents 1, 1, 20, 5 gives 802x625 at 100,100.
// If the extents or any field are missing, the result is nullopt rather than a rectangle without
// its frame.
std::optional<XDisplay::Outer> XDisplay::OuterGeometry(const std::string& window) const {
    const std::string info = Run({"xwininfo", "-id", window});
    const std::string extents = Run({"xprop", "-id", window, "_NET_FRAME_EXTENTS"});
    const auto field = [&info](const std::string& name) -> std::optional<int> {
        const auto at = info.find(name);
        if (at == std::string::npos) return std::nullopt;
        return std::atoi(info.c_str() + at + name.size());
    };
    int left = 0, right = 0, top = 0, bottom = 0;
    const auto equals = extents.find('=');
    if (equals == std::string::npos ||
        std::sscanf(extents.c_str() + equals + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom) != 4)
        return std::nullopt;
    auto x = field("Absolute upper-left X:"), y = field("Absolute upper-left Y:");
    auto width = field("Width:"), height = field("Height:");
    if (!x || !y || !width || !height) return std::nullopt;
    return Outer{*x - left, *y - top, *width + left + right, *height + top + bottom};
}

}  // namespace xtest

// The X harness of the window tests: a private X display with its own Xvfb and its own
// openbox, what the tests read from the X server about a window, and the program under
// test with its standard output read line by line. Everything started here is ended here,
// by process id. Tests in Python reach the same session and reads through x_session_tool.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xtest {

using namespace std::chrono_literals;
constexpr auto kPatience = 30s;  // how long a condition may take to come true on a busy machine

class Child {
public:
    // Starts argv with the extra environment; keeps its standard output on a pipe when asked,
    // else writes it with its standard error to `errorFile`.
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, bool readOutput,
          const std::string& errorFile = "/dev/null");
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }
    // Waits for an output line containing `text`; the line, or nullopt.
    std::optional<std::string> WaitForLine(const std::string& text, std::chrono::milliseconds patience = kPatience);
    const std::vector<std::string>& Lines() const { return m_lines; }
    // Waits for the exit; its status, or nullopt if it did not end in time.
    std::optional<int> WaitForExit(std::chrono::milliseconds patience = kPatience);

private:
    bool ReadSome(std::chrono::milliseconds patience);

    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_partial;
    std::vector<std::string> m_lines;
    std::size_t m_scanned = 0;
    bool m_exited = false;
};

// What the tests read from an X display about its windows.
class XDisplay {
public:
    // `environment` names the display (DISPLAY) for the X clients it runs.
    explicit XDisplay(std::map<std::string, std::string> environment) : m_environment(std::move(environment)) {}

    std::map<std::string, std::string> Environment() const { return m_environment; }
    // Runs an X client (xdotool, xprop, xwininfo) on this display; its output.
    std::string Run(const std::vector<std::string>& argv) const;
    // The X window whose title is exactly `title`, when there is one (mapped or not, unless `viewableOnly`).
    std::optional<std::string> WindowNamed(const std::string& title, bool viewableOnly = false) const;
    bool IsViewable(const std::string& window) const;
    struct Outer {
        int x, y, width, height;
    };
    // The window's rectangle with the window manager's frame, from the X server's own answers.
    std::optional<Outer> OuterGeometry(const std::string& window) const;
    // Sends the window a _NET_WM_PING as a window manager does; the milliseconds until its
    // answer reached the root window, or nullopt when none came within `patience`.
    std::optional<long> Ping(const std::string& window, std::chrono::milliseconds patience) const;

protected:
    std::map<std::string, std::string> m_environment;
};

// The desktops' window managers from Debian: openbox (no compositor), GNOME's mutter, KDE's
// kwin (its own Breeze frame; compositing off), Xfce's xfwm4 (compositing off).
enum class WindowManager { Openbox, Mutter, KWin, Xfwm4 };
std::optional<WindowManager> WindowManagerNamed(const std::string& name);

class XSession : public XDisplay {
public:
    struct Monitor {
        int width, height;
    };
    // Xvfb with these monitors (more than one joined by Xinerama, the first primary) and the
    // window manager, ready for windows. Every manager but openbox gets a session bus of its
    // own (DBUS_SESSION_BUS_ADDRESS in Environment()), as a desktop session has.
    explicit XSession(const std::vector<Monitor>& monitors = {{1920, 1080}},
                      WindowManager windowManager = WindowManager::Openbox);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    const std::string& Display() const { return m_display; }
    const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder;
    std::string m_display;
    std::optional<Child> m_server;
    std::optional<Child> m_bus;
    std::optional<Child> m_windowManager;
};

// Polls `condition` until it holds or the patience runs out.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds patience = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        struct timespec pause {
            0, 50'000'000
        };
        nanosleep(&pause, nullptr);
    }
    return true;
}

}  // namespace xtest

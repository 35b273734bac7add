// A private X display for one window test: its own Xvfb, its own openbox, and the
// program under test with its standard output read line by line. Everything
// started here is ended here, by process id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace xtest {

using namespace std::chrono_literals;
constexpr auto kPatience = 30s;  // how long a condition may take to come true on a busy machine

class Child {
public:
    // Starts argv with the extra environment; keeps its standard output on a pipe when asked.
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

class XSession {
public:
    XSession();  // Xvfb 1920 x 1080 and openbox, ready for windows
    ~XSession();

    const std::string& Display() const { return m_display; }
    const std::string& Folder() const { return m_folder; }
    std::map<std::string, std::string> Environment() const;

    // Runs an X client (xdotool, xprop, xwininfo) on this display; its output.
    std::string Run(const std::vector<std::string>& argv) const;
    // The X window whose title is exactly `title`, when there is one (mapped or not).
    std::optional<std::string> WindowNamed(const std::string& title) const;
    bool IsViewable(const std::string& window) const;
    struct Outer {
        int x, y, width, height;
    };
    // The window's rectangle with the window manager's frame, from the X server's own answers.
    std::optional<Outer> OuterGeometry(const std::string& window) const;

private:
    std::string m_folder;
    std::string m_display;
    std::optional<Child> m_server;
    std::optional<Child> m_windowManager;
};

// Polls `condition` until it holds or the patience runs out.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds patience = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        struct timespec pause {0, 50'000'000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

}  // namespace xtest

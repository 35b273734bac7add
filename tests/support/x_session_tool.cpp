// The X harness (x_session.h) for tests written in Python (x_session.py): the same
// session and the same reads, one command a run.
//   x_session_tool serve [--wm=NAME] [WxH...]
//                                         Xvfb (one monitor of each size; 1920x1080 if none) and
//                                         the window manager (openbox, mutter, kwin, xfwm4; openbox
//                                         if none); prints "display :N" and "bus ADDRESS" (or
//                                         "bus none") when ready and ends them all when standard
//                                         input closes or on a signal
//   x_session_tool window TITLE [viewable] the id of the window titled exactly TITLE
//   x_session_tool viewable WINDOW         "yes" or "no"
//   x_session_tool outer-geometry WINDOW   "x y width height", frame included
//   x_session_tool ping WINDOW             the milliseconds a _NET_WM_PING took to be answered
//                                         (nothing and exit 1 after 5 s without an answer)
// The reads work on the display named by DISPLAY; a read that finds nothing prints nothing
// and exits with 1.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "x_session.h"

namespace {

void Ignore(int) {}

// Until standard input closes or a signal asks to end; the caller's destructors then clean up.
void WaitForTheEnd() {
    struct sigaction action {};
    action.sa_handler = Ignore;  // no SA_RESTART: the read returns
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
}

int Serve(int argc, char** argv) {
    std::vector<xtest::XSession::Monitor> monitors;
    auto windowManager = xtest::WindowManager::Openbox;
    for (int n = 2; n < argc; ++n) {
        if (std::strncmp(argv[n], "--wm=", 5) == 0) {
            const auto named = xtest::WindowManagerNamed(argv[n] + 5);
            if (!named) return 2;
            windowManager = *named;
            continue;
        }
        xtest::XSession::Monitor monitor{};
        if (std::sscanf(argv[n], "%dx%d", &monitor.width, &monitor.height) != 2) return 2;
        monitors.push_back(monitor);
    }
    if (monitors.empty()) monitors.push_back({1920, 1080});
    xtest::XSession session(monitors, windowManager);
    const auto environment = session.Environment();
    const auto bus = environment.find("DBUS_SESSION_BUS_ADDRESS");
    std::cout << "display " << session.Display() << "\nbus " << (bus != environment.end() ? bus->second : "none")
              << std::endl;
    WaitForTheEnd();
    return 0;
}

int Read(const std::string& command, int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || argc < 3) return 2;
    const xtest::XDisplay x(std::map<std::string, std::string>{{"DISPLAY", display}});
    const std::string subject = argv[2];
    if (command == "window") {
        const auto window = x.WindowNamed(subject, argc > 3 && std::strcmp(argv[3], "viewable") == 0);
        if (!window) return 1;
        std::cout << *window << "\n";
    } else if (command == "viewable") {
        std::cout << (x.IsViewable(subject) ? "yes" : "no") << "\n";
    } else if (command == "outer-geometry") {
        const auto outer = x.OuterGeometry(subject);
        if (!outer) return 1;
        std::cout << outer->x << " " << outer->y << " " << outer->width << " " << outer->height << "\n";
    } else if (command == "ping") {
        using namespace std::chrono_literals;
        const auto took = x.Ping(subject, 5s);
        if (!took) return 1;
        std::cout << *took << "\n";
    } else {
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string command = argv[1];
    try {
        return command == "serve" ? Serve(argc, argv) : Read(command, argc, argv);
    } catch (const std::exception& failure) {
        std::cerr << "x_session_tool: " << failure.what() << "\n";
        return 1;
    }
}

// The real window under Xvfb and openbox: a host program with a small test page
// compiled in, driven by real X requests and read back from the X server.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <filesystem>

#include "x_session.h"

namespace {

using namespace std::chrono_literals;

class WindowTest : public ::testing::Test {
protected:
    void StartHost(const std::string& page) {
        m_host.emplace(std::vector<std::string>{TEST_HOST, page, WINDOW_MODULE}, m_x.Environment(), true, ErrorLog());
    }
    void TearDown() override {
        if (HasFailure() && m_host) {
            for (const auto& line : m_host->Lines()) std::cerr << "host: " << line << "\n";
        }
    }
    std::string ErrorLog() const { return m_x.Folder() + "/host-errors.log"; }
    // The host's standard output carries its LOG lines and, through Boost.Log's default sink, its log.
    int CountInOutput(const std::string& text) const {
        int count = 0;
        for (const auto& line : m_host->Lines()) count += line.find(text) != std::string::npos;
        return count;
    }
    void OpenGate(const std::string& name) const { std::ofstream(m_x.Folder() + "/gates/" + name) << "open"; }
    std::string WaitForWindow(const std::string& title) {
        std::optional<std::string> window;
        EXPECT_TRUE(xtest::Eventually([&] { return (window = m_x.WindowNamed(title)).has_value(); }))
            << "no window titled " << title;
        return window.value_or("0");
    }
    // Alt+F4 through the window manager until `line` shows: on a busy machine a key press
    // that comes while the window manager is still settling the focus can be lost.
    bool CloseWithAltF4Until(const std::string& window, const std::string& line) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_x.Run({"xdotool", "windowactivate", "--sync", window});
            m_x.Run({"xdotool", "key", "--clearmodifiers", "alt+F4"});
            if (m_host->WaitForLine(line, 10s)) return true;
        }
        return false;
    }
    // The functions word of the window's Motif hints.
    unsigned MotifFunctions(const std::string& window) {
        unsigned flags = 0, functions = 0;
        const std::string hints = m_x.Run({"xprop", "-id", window, "_MOTIF_WM_HINTS"});
        const auto equals = hints.find('=');
        if (equals == std::string::npos ||
            std::sscanf(hints.c_str() + equals + 1, " %x, %x", &flags, &functions) != 2) {
            return ~0u;
        }
        return functions;
    }
    void ExpectExitLine(const std::string& line) {
        EXPECT_TRUE(m_host->WaitForLine(line)) << "the run did not end with " << line;
        EXPECT_EQ(m_host->WaitForExit(), 0);
    }

    xtest::XSession m_x;
    std::optional<xtest::Child> m_host;
};

// The page's web process, found among the host's descendants.
std::optional<pid_t> WebProcessOf(pid_t host) {
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t parent;
        rest >> state >> parent;
        const pid_t pid = std::stoi(name);
        parents[pid] = parent;
        names[pid] = line.substr(line.find('(') + 1, close - line.find('(') - 1);
    }
    for (const auto& [pid, name] : names) {
        if (name.rfind("WebKitWebProces", 0) != 0) continue;
        for (pid_t up = parents[pid]; up > 1; up = parents[up]) {
            if (up == host) return pid;
        }
    }
    return std::nullopt;
}

// The host's web process, waited for: the engine starts it with the page.
std::optional<pid_t> AwaitWebProcessOf(pid_t host) {
    std::optional<pid_t> web;
    xtest::Eventually([&] { return (web = WebProcessOf(host)).has_value(); });
    return web;
}

// Running: the process exists and is not a zombie.
bool IsRunning(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST_F(WindowTest, PageCallsAreAnsweredSynchronouslyAndOnlyForThePage) {
    StartHost("index.html");
    OpenGate("show");
    const struct {
        const char* line;
        const char* why;
    } kFindings[] = {
        {"LOG info show-type=function", "a registered name resolves"},
        {"LOG info missing-type=undefined false", "a name the program lacks is no method"},
        {"LOG info echo=abc", "a synchronous call returns its value to the page"},
        {"LOG info null-result=[]", "a null string result reaches the page as an empty string"},
        {"LOG info lower-case-show=TypeError", "names match with regard to case; the engine raises TypeError"},
        {"RECEIVED 0[] 0[] 0[] 0[] 0[] 7[] 0[text]",
         "an object, array, function, symbol or big integer reaches a method as 0 and no text"},
        {"LOG info object-arguments=undefined", "and the call answers, with no exception in the page"},
        {"LOG info object-echo=[]", "a string-mode method gets an empty text for it"},
        {"LOG info values=whole", "numbers, and strings of every kind, cross to the program and back as they were"},
        {"LOG info long=true", "a text of a million units reaches the program whole"},
        {"LOG info shape=true,false,undefined,undefined,function changes=TypeError,TypeError,TypeError,TypeError",
         "names are in external as the program knows them, and the page cannot change it"},
        {"LOG info failed-call=window.external.Echo failed: 0x80070057", "a call the program fails throws its result"},
        {"LOG info window-open=refused", "new windows are refused"},
        {"LOG info page-function=from the program nested-echo=again",
         "a page function called by the program calls external again"},
        {"LOG info frame=refused", "a frame of another origin cannot call in"},
    };
    for (const auto& finding : kFindings) {
        EXPECT_TRUE(m_host->WaitForLine(finding.line)) << finding.why;
    }
    OpenGate("quit");
    ExpectExitLine("EXIT 0");
    for (const auto& line : m_host->Lines()) {
        EXPECT_EQ(line.find("from-the-frame"), std::string::npos) << line;
        EXPECT_EQ(line.find("data-frame-ran"), std::string::npos) << "a navigation away from res: was allowed";
    }
    EXPECT_EQ(CountInOutput("Refused a call to window.external from origin [null]"), 1)
        << "the frame tried twice; the refusal is logged once";
    std::multiset<std::string> asked;
    for (const auto& line : m_host->Lines()) {
        if (line.rfind("LOOKUP ", 0) == 0) asked.insert(line.substr(7));
    }
    EXPECT_EQ(asked, (std::multiset<std::string>{"Missing", "Nope", "show"}))
        << "the page asks the program only for names it lacks, each once";
}

TEST_F(WindowTest, WindowStaysHiddenUntilShowThenHasTheOuterGeometryTitleAndFrameAskedFor) {
    StartHost("index.html");
    ASSERT_TRUE(m_host->WaitForLine("waiting-for-show"));
    const std::string window = WaitForWindow("Host Test");
    EXPECT_FALSE(m_x.IsViewable(window)) << "visible before the page called Show";

    OpenGate("show");
    ASSERT_TRUE(m_host->WaitForLine("LOG info shown"));
    EXPECT_TRUE(xtest::Eventually([&] { return m_x.IsViewable(window); }));
    std::optional<xtest::XSession::Outer> outer;
    EXPECT_TRUE(xtest::Eventually([&] {
        outer = m_x.OuterGeometry(window);
        return outer && outer->x == 100 && outer->y == 50 && outer->width == 400 && outer->height == 300;
    })) << "Show(100, 50, 400, 300) gave "
        << (outer ? std::to_string(outer->x) + "," + std::to_string(outer->y) + " " + std::to_string(outer->width) +
                        "x" + std::to_string(outer->height)
                  : "no geometry");

    // Motif hints: flags, functions, decorations. No resizing, minimising or maximising
    // function, no sizing handle, no minimise or maximise box; a title, a menu and a border.
    unsigned flags = 0, functions = 0, decorations = 0;
    const std::string hints = m_x.Run({"xprop", "-id", window, "_MOTIF_WM_HINTS"});
    ASSERT_EQ(std::sscanf(hints.c_str() + hints.find('=') + 1, " %x, %x, %x", &flags, &functions, &decorations), 3)
        << hints;
    EXPECT_EQ(functions & 0x1, 0u) << "every function";
    EXPECT_EQ(functions & 0x2, 0u) << "resizable from the border";
    EXPECT_EQ(functions & 0x8, 0u) << "minimisable";
    EXPECT_EQ(functions & 0x10, 0u) << "maximisable";
    EXPECT_EQ(functions & (0x4 | 0x20), 0x4u | 0x20u) << "movable and closable";
    EXPECT_EQ(decorations & (0x4 | 0x20 | 0x40), 0u) << "a sizing handle or a minimise or maximise box";
    EXPECT_EQ(decorations & (0x2 | 0x8 | 0x10), 0x2u | 0x8u | 0x10u) << "border, title and menu";
    // What openbox made of them: the actions it offers the user, and so the buttons it draws.
    // (Openbox keeps its minimise button whatever the hints say: it lets no hint take a button away.)
    const std::string actions = m_x.Run({"xprop", "-id", window, "_NET_WM_ALLOWED_ACTIONS"});
    for (const char* action :
         {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"}) {
        EXPECT_EQ(actions.find(action), std::string::npos) << action << " in " << actions;
    }
    for (const char* action : {"_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_CLOSE"}) {
        EXPECT_NE(actions.find(action), std::string::npos) << action << " not in " << actions;
    }

    OpenGate("quit");
    ExpectExitLine("EXIT 0");
}

// The page's script calls Show as it starts and waits for the answer: the window is shown once
// the page has it, so that the page goes on while the window manager maps the window. (Shown
// at once, the map's events came first in the program's loop, and the engine took the answer,
// and the page its first layout, only after them.) Here the program holds the answer.
TEST_F(WindowTest, WindowShownFromAPageCallAppearsOnceThePageHasTheAnswer) {
    StartHost("heldshow.html");
    ASSERT_TRUE(m_host->WaitForLine("LOG info showing"));
    const std::string window = WaitForWindow("Held Show");
    // The loop has gone past the call (it answers the window manager's ping): a map asked for
    // in the call has reached the X server and openbox.
    ASSERT_TRUE(m_x.Ping(window, 10s)) << "the window does not answer while the page's call waits";
    EXPECT_FALSE(xtest::Eventually([&] { return m_x.IsViewable(window); }, 2s))
        << "the window was shown before the page had Show's answer";

    OpenGate("answer");
    ASSERT_TRUE(m_host->WaitForLine("LOG info answered"));
    std::optional<xtest::XSession::Outer> outer;
    EXPECT_TRUE(xtest::Eventually([&] {
        outer = m_x.OuterGeometry(window);
        return m_x.IsViewable(window) && outer && outer->x == 100 && outer->y == 50 && outer->width == 400 &&
               outer->height == 300;
    })) << "not shown where Show asked once answered";
    OpenGate("quit");
    ExpectExitLine("EXIT 0");
}

TEST_F(WindowTest, KeysReachThePageAndTheCloseRequestCallsItsCloseFunctionAndTheWindowStays) {
    StartHost("index.html");
    OpenGate("show");
    ASSERT_TRUE(m_host->WaitForLine("LOG info shown"));
    const std::string window = WaitForWindow("Host Test");
    ASSERT_TRUE(xtest::Eventually([&] { return m_x.IsViewable(window); }));

    m_x.Run({"xdotool", "windowactivate", "--sync", window});
    m_x.Run({"xdotool", "key", "k"});
    EXPECT_TRUE(m_host->WaitForLine("LOG info key=k", 10s)) << "keys reach the page without a click first";

    EXPECT_TRUE(CloseWithAltF4Until(window, "LOG info close-asked"));
    EXPECT_TRUE(m_x.IsViewable(window)) << "the close request closed the window";
    EXPECT_FALSE(m_host->WaitForExit(0ms)) << "the close request ended the run";

    const auto web = WebProcessOf(m_host->Pid());
    ASSERT_TRUE(web) << "no web process found under the host";
    OpenGate("quit");
    ExpectExitLine("EXIT 0");
    EXPECT_TRUE(xtest::Eventually([&] { return !IsRunning(*web); })) << "the web process outlived the run";
}

TEST_F(WindowTest, MaximiseRestoreMinimiseAndOpacityReachTheWindowManager) {
    StartHost("index.html");
    OpenGate("show");
    ASSERT_TRUE(m_host->WaitForLine("LOG info shown"));
    const std::string window = WaitForWindow("Host Test");
    const auto state = [&] { return m_x.Run({"xprop", "-id", window, "_NET_WM_STATE", "WM_STATE"}); };
    const auto geometryIs = [&](int x, int y, int width, int height) {
        return xtest::Eventually([&] {
            auto outer = m_x.OuterGeometry(window);
            return outer && outer->x == x && outer->y == y && outer->width == width && outer->height == height;
        });
    };
    ASSERT_TRUE(geometryIs(100, 50, 400, 300));

    OpenGate("maximize");
    ASSERT_TRUE(m_host->WaitForLine("LOG info maximized"));
    EXPECT_TRUE(xtest::Eventually([&] { return state().find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos; }))
        << "a window without a sizing border is still maximised when the page asks";
    EXPECT_TRUE(geometryIs(0, 0, 1920, 1080));

    OpenGate("restore");
    ASSERT_TRUE(m_host->WaitForLine("LOG info restored"));
    EXPECT_TRUE(geometryIs(100, 50, 400, 300));
    EXPECT_EQ(state().find("MAXIMIZED"), std::string::npos);

    EXPECT_TRUE(xtest::Eventually([&] { return (MotifFunctions(window) & (0x2 | 0x10)) == 0; }))
        << "still resizable or maximisable once restored";

    OpenGate("minimize");
    ASSERT_TRUE(m_host->WaitForLine("LOG info minimized"));
    EXPECT_TRUE(xtest::Eventually([&] { return state().find("Iconic") != std::string::npos; }));
    m_x.Run({"xdotool", "windowactivate", window});  // the user brings it back
    EXPECT_TRUE(xtest::Eventually([&] { return state().find("Iconic") == std::string::npos; }));
    EXPECT_TRUE(xtest::Eventually([&] { return (MotifFunctions(window) & 0x8) == 0; }))
        << "still minimisable once shown again";

    OpenGate("fade");
    ASSERT_TRUE(m_host->WaitForLine("LOG info faded"));
    unsigned long opacity = 0;
    EXPECT_TRUE(xtest::Eventually([&] {
        const std::string text = m_x.Run({"xprop", "-id", window, "_NET_WM_WINDOW_OPACITY"});
        const auto equals = text.find('=');
        opacity = equals == std::string::npos ? 0 : std::strtoul(text.c_str() + equals + 1, nullptr, 10);
        return opacity != 0;
    }));
    EXPECT_NEAR(static_cast<double>(opacity), 127.0 / 255.0 * 0xFFFFFFFF, 2.0) << "SetOpacity(50) is alpha 127";

    OpenGate("quit");
    ExpectExitLine("EXIT 0");
}

TEST_F(WindowTest, DragAndResizeFollowThePointer) {
    StartHost("index.html");
    OpenGate("show");
    ASSERT_TRUE(m_host->WaitForLine("LOG info shown"));
    const std::string window = WaitForWindow("Host Test");
    std::string last;
    const auto geometryIs = [&](int x, int y, int width, int height) {
        return xtest::Eventually([&] {
            auto outer = m_x.OuterGeometry(window);
            if (outer)
                last = std::to_string(outer->x) + "," + std::to_string(outer->y) + " " + std::to_string(outer->width) +
                       "x" + std::to_string(outer->height);
            return outer && outer->x == x && outer->y == y && outer->width == width && outer->height == height;
        });
    };
    ASSERT_TRUE(geometryIs(100, 50, 400, 300));

    // Presses land right of the page's frame, on the page itself.
    m_x.Run({"xdotool", "mousemove", "460", "320", "mousedown", "1"});
    ASSERT_TRUE(m_host->WaitForLine("LOG info pressed"));
    // Two steps: a motion that came before the window manager took the pointer is not lost.
    m_x.Run({"xdotool", "mousemove", "500", "350", "sleep", "0.2", "mousemove", "510", "360", "sleep", "0.2", "mouseup",
             "1"});
    EXPECT_TRUE(geometryIs(150, 90, 400, 300)) << "DragWindow moves the window with the pointer: " << last;

    m_x.Run({"xdotool", "mousemove", "480", "340", "keydown", "shift", "mousedown", "1"});
    ASSERT_TRUE(m_host->WaitForLine("LOG info pressed-resize"));
    m_x.Run({"xdotool", "mousemove", "500", "350", "sleep", "0.2", "mousemove", "510", "360", "sleep", "0.2", "mouseup",
             "1", "keyup", "shift"});
    // The window manager sizes by its own rules; the corner held still and both edges moved out.
    std::optional<xtest::XSession::Outer> sized;
    EXPECT_TRUE(xtest::Eventually([&] {
        sized = m_x.OuterGeometry(window);
        return sized && sized->width > 400 && sized->height > 300;
    }));
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->x, 150) << "ResizeWindow() sizes from the bottom-right corner";
    EXPECT_EQ(sized->y, 90) << "ResizeWindow() sizes from the bottom-right corner";

    OpenGate("quit");
    ExpectExitLine("EXIT 0");
}

TEST_F(WindowTest, PageThatNeverShowsItsWindowStillGetsItShownAndCanBeClosed) {
    StartHost("noshow.html");
    ASSERT_TRUE(m_host->WaitForLine("LOG info loaded"));
    const std::string window = WaitForWindow("No Show");

    EXPECT_TRUE(xtest::Eventually([&] { return m_x.IsViewable(window); }));
    std::optional<xtest::XSession::Outer> outer;
    EXPECT_TRUE(xtest::Eventually([&] {
        outer = m_x.OuterGeometry(window);
        return outer && outer->x == 569 && outer->y == 424 && outer->width == 782 && outer->height == 232;
    })) << "expected 782 x 232 centred on 1920 x 1080";
    EXPECT_TRUE(m_host->WaitForLine("did not show its window"));

    // No DisplayCloseModal in this page: the close request ends the run with 0.
    EXPECT_TRUE(CloseWithAltF4Until(window, "EXIT 0"));
    EXPECT_EQ(m_host->WaitForExit(), 0);
    EXPECT_EQ(CountInOutput("no DisplayCloseModal"), 1);
    EXPECT_EQ(CountInOutput("did not show its window"), 1);
}

TEST(WindowModule, MissingDisplayOrModuleEndsTheRunWithAReason) {
    const struct {
        const char* module;
        std::map<std::string, std::string> env;
        const char* reason;
    } kCases[] = {
        {WINDOW_MODULE, {{"DISPLAY", ":999999"}, {"WAYLAND_DISPLAY", ""}}, "NO-WINDOW no X server answers there"},
        {"/nonexistent/libtellvanlauncher-gtk.so", {}, "NO-WINDOW the window module cannot be loaded"},
    };
    for (const auto& c : kCases) {
        xtest::Child host({TEST_HOST, "index.html", c.module}, c.env, true);
        EXPECT_TRUE(host.WaitForLine(c.reason)) << c.module;
        EXPECT_EQ(host.WaitForExit(), 0) << "no crash";
    }
}

// The loader loads the module lazily, as programs linked with the toolkit are; the module binds
// its own symbols as it loads, so that a toolkit or engine library without a function it calls
// fails the load with a reason (above) instead of ending the run at that call.
TEST(WindowModule, BindsItsOwnSymbolsWhenLoaded) {
    std::ifstream file(WINDOW_MODULE, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(image.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
    bool bindsNow = false;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, image.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_type != PT_DYNAMIC) continue;
        for (std::size_t at = segment.p_offset; at + sizeof(Elf64_Dyn) <= segment.p_offset + segment.p_filesz;
             at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, image.data() + at, sizeof entry);
            bindsNow = bindsNow || (entry.d_tag == DT_FLAGS && (entry.d_un.d_val & DF_BIND_NOW)) ||
                       (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_NOW)) || entry.d_tag == DT_BIND_NOW;
        }
    }
    EXPECT_TRUE(bindsNow) << WINDOW_MODULE << " is not linked -z now";
}

// The environment a process started with, as name -> value.
std::map<std::string, std::string> EnvironmentOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ");
    std::map<std::string, std::string> env;
    for (std::string entry; std::getline(file, entry, '\0');) {
        const auto equals = entry.find('=');
        if (equals != std::string::npos) env[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return env;
}

// The toolkit's GL, the engine's DMA-BUF renderer and the JIT are off, Mesa's display is
// its plain software one and the input method GTK's simple one unless the user chose
// otherwise, as the web process the engine started sees it; the empty EGL vendor list that
// keeps the GL driver out of the window's process is not in its environment (with it, the web
// process could not draw), and a list the user chose is.
TEST_F(WindowTest, EngineDefaultsApplyWhereTheUserSetNothingAndAUserValueWins) {
    using Environment = std::map<std::string, std::string>;
    constexpr const char* kUnset = "(unset)";
    constexpr const char* kVendorFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";
    static const struct {
        const char* name;
        Environment users;  // what the user set
        Environment seen;   // what the web process has
    } kCases[] = {
        {"nothing set",
         {},
         {{"GDK_GL", "disable"},
          {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
          {"JSC_useJIT", "0"},
          {"GALLIUM_DRIVER", "softpipe"},
          {"GTK_IM_MODULE", "gtk-im-context-simple"},
          {kVendorFiles, kUnset}}},
        {"the user's values",
         {{"GDK_GL", ""},
          {"WEBKIT_DISABLE_DMABUF_RENDERER", "0"},
          {"JSC_useJIT", "1"},
          {"GALLIUM_DRIVER", "llvmpipe"},
          {"GTK_IM_MODULE", "ibus"},
          {kVendorFiles, "/usr/share/glvnd/egl_vendor.d/50_mesa.json"}},
         {{"GDK_GL", ""},
          {"WEBKIT_DISABLE_DMABUF_RENDERER", "0"},
          {"JSC_useJIT", "1"},
          {"GALLIUM_DRIVER", "llvmpipe"},
          {"GTK_IM_MODULE", "ibus"},
          {kVendorFiles, "/usr/share/glvnd/egl_vendor.d/50_mesa.json"}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto env = m_x.Environment();
        const bool shellChose = std::any_of(c.seen.begin(), c.seen.end(), [&](const auto& setting) {
            return !c.users.contains(setting.first) && std::getenv(setting.first.c_str());
        });
        if (shellChose) {
            std::cerr << c.name << ": not run, this shell sets one of the engine's settings\n";
            continue;
        }
        env.insert(c.users.begin(), c.users.end());
        xtest::Child host({TEST_HOST, "noshow.html", WINDOW_MODULE}, env, true);
        ASSERT_TRUE(host.WaitForLine("LOG info loaded"));
        const auto web = AwaitWebProcessOf(host.Pid());
        ASSERT_TRUE(web);
        const auto seen = EnvironmentOf(*web);
        for (const auto& [name, value] : c.seen) EXPECT_EQ(seen.contains(name) ? seen.at(name) : kUnset, value) << name;
    }
}

// The GL driver (with no GPU Mesa's software one) and its EGL vendor library a process maps.
std::set<std::string> GlDriverOf(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> driver;
    for (std::string line; std::getline(maps, line);) {
        const auto path = line.find('/');
        if (path != std::string::npos &&
            (line.find("/dri/") != std::string::npos || line.find("libEGL_mesa") != std::string::npos)) {
            driver.insert(line.substr(path));
        }
    }
    return driver;
}

// The web process draws with the GL driver. The window's process draws no GL while the engine's
// DMA-BUF renderer is off and loads no driver; with the renderer on it needs the driver to show
// the web process's buffers, and a vendor list the user chose is theirs.
TEST_F(WindowTest, OnlyTheWebProcessLoadsTheGlDriverWhileTheDmaBufRendererIsOff) {
    static const struct {
        const char* name;
        std::map<std::string, std::string> env;
        bool windowsProcessHasDriver;
    } kCases[] = {
        {"the launcher's defaults", {}, false},
        {"the DMA-BUF renderer on", {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}, true},
        {"the user's vendor list",
         {{"__EGL_VENDOR_LIBRARY_FILENAMES", "/usr/share/glvnd/egl_vendor.d/50_mesa.json"}},
         true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto env = m_x.Environment();
        if (c.env.empty() && std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER") != nullptr) {
            std::cerr << c.name << ": not run, this shell sets the DMA-BUF renderer\n";
            continue;
        }
        env.insert(c.env.begin(), c.env.end());
        xtest::Child host({TEST_HOST, "noshow.html", WINDOW_MODULE}, env, true);
        ASSERT_TRUE(host.WaitForLine("LOG info loaded"));
        const auto web = AwaitWebProcessOf(host.Pid());
        ASSERT_TRUE(web);
        EXPECT_TRUE(xtest::Eventually([&] { return !GlDriverOf(*web).empty(); })) << "the web process has no driver";
        const auto driver = GlDriverOf(host.Pid());
        if (c.windowsProcessHasDriver) {
            EXPECT_FALSE(driver.empty()) << "the window's process has no driver";
        } else {
            for (const auto& file : driver) ADD_FAILURE() << "the window's process maps " << file;
        }
    }
}

TEST_F(WindowTest, WebProcessThatDiesIsReloadedOnceThenTheRunEnds) {
    StartHost("noshow.html");
    for (int death = 1; death <= 2; ++death) {
        ASSERT_TRUE(m_host->WaitForLine("LOG info loaded")) << "page load " << death;
        const auto web = AwaitWebProcessOf(m_host->Pid());
        ASSERT_TRUE(web);
        kill(*web, SIGKILL);
    }
    ExpectExitLine("EXIT 0");
    EXPECT_EQ(CountInOutput("reloading the page once"), 1);
    EXPECT_EQ(CountInOutput("ended again"), 1);
}

}  // namespace

// How many of the file's pages are in the page cache.
size_t ResidentPages(const std::string& path) {
    const size_t size = std::filesystem::file_size(path);
    const long page = sysconf(_SC_PAGESIZE);
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor, 0);
    close(descriptor);
    if (mapped == MAP_FAILED) return 0;
    std::vector<unsigned char> resident((size + page - 1) / page);
    mincore(mapped, size, resident.data());
    munmap(mapped, size);
    return std::count_if(resident.begin(), resident.end(), [](unsigned char in) { return in & 1; });
}

// The build lists the files that loading the module maps beside it, and a window run asks for
// each of them before it loads the module: a file dropped from the page cache is read back
// without anyone touching it.
TEST_F(WindowTest, FilesListedBesideTheModuleAreReadAheadBeforeItLoads) {
    std::ifstream built(std::string(WINDOW_MODULE) + ".files");
    const std::string listed((std::istreambuf_iterator<char>(built)), std::istreambuf_iterator<char>());
    EXPECT_NE(listed.find("/libwebkit2gtk-4.1.so"), std::string::npos) << listed;
    EXPECT_NE(listed.find("/WebKitWebProcess\n"), std::string::npos) << listed;

    const std::string folder = m_x.Folder() + "/module";
    std::filesystem::create_directories(folder);
    const std::string module = folder + "/" + std::filesystem::path(WINDOW_MODULE).filename().string();
    std::filesystem::copy_file(WINDOW_MODULE, module);
    const std::string cold = folder + "/cold-file";
    std::ofstream(cold) << std::string(1 << 20, 'x');
    const int descriptor = open(cold.c_str(), O_RDONLY | O_CLOEXEC);
    fdatasync(descriptor);
    posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    close(descriptor);
    if (ResidentPages(cold) != 0) GTEST_SKIP() << "this file system keeps its files in memory (tmpfs)";
    std::ofstream(module + ".files") << folder + "/missing\n" << cold << "\n";

    m_host.emplace(std::vector<std::string>{TEST_HOST, "noshow.html", module}, m_x.Environment(), true, ErrorLog());
    ASSERT_TRUE(m_host->WaitForLine("LOG info loaded"));
    const size_t pages = (1 << 20) / sysconf(_SC_PAGESIZE);
    EXPECT_TRUE(xtest::Eventually([&] { return ResidentPages(cold) == pages; })) << ResidentPages(cold) << " pages";
}

TEST_F(WindowTest, WhatThePageFetchedAheadIsThereWhenItIsUsed) {
    StartHost("fonts.html");
    EXPECT_TRUE(m_host->WaitForLine("LOG info font at its first layout: loaded"))
        << "the preloaded font was fetched again when the page used it";
}

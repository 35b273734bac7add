// The shell's verbs over real processes: small scripts stand in for pkexec, xdg-open and
// Tellvan, and one test goes through the real xdg-open. The stand-in for pkexec does what
// pkexec does with descriptors: every one above 2 is closed when it executes the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include "case_name.h"
#include "platform/engine_environment.h"
#include "platform/process.h"
#include "platform/shell.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// What a verb reported: nullopt when it succeeded, else why not.
std::optional<std::string> Why(const platform::Result<>& result) {
    if (result.ok()) return std::nullopt;
    return result.reason();
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("shell-test-" + std::to_string(::getpid()));
        fs::create_directories(m_dir / "Quillon");
        m_record = m_dir / "record";
        m_helperRecord = m_dir / "helper-record";
        // Writes each argument on a line of its own, then starts the program like pkexec.
        WriteScript("helper", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + m_helperRecord.string() +
                                  ".tmp\"\nmv \"" + m_helperRecord.string() + ".tmp\" \"" + m_helperRecord.string() +
                                  "\"\nexec \"$@\" 3>&-\n");
        WriteScript("Quillon/Quillon.exe", "exit 0\n");
        // The program's descriptors (those still open once the listing's own is closed),
        // its ignored and blocked signals, its parent and its session.
        WriteScript("report",
                    "#!/usr/bin/python3\nimport os, sys\n"
                    "fds = [f for f in os.listdir('/proc/self/fd') if os.path.lexists('/proc/self/fd/' + f)]\n"
                    "status = dict(l.split(':\\t', 1) for l in open('/proc/self/status').read().splitlines())\n"
                    "stat = open('/proc/self/stat').read().rsplit(')', 1)[1].split()\n"
                    "out = open(sys.argv[1] + '.tmp', 'w')\n"
                    "print(' '.join(sorted(fds, key=int)), status['SigBlk'], stat[1], stat[3], file=out)\n"
                    "out.close()\nos.rename(sys.argv[1] + '.tmp', sys.argv[1])\n",
                    false);
        ::setenv("TELLVANLAUNCHER_ELEVATE", (m_dir / "helper").c_str(), 1);
        ::setenv("TELLVANLAUNCHER_OPEN", (m_dir / "helper").c_str(), 1);
        ::setenv("TELLVANLAUNCHER_DRIVE_C", m_dir.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    void WriteScript(const std::string& name, const std::string& body, bool shell = true) {
        const fs::path path = m_dir / name;
        std::ofstream(path) << (shell ? "#!/bin/sh\n" : "") << body;
        fs::permissions(path, fs::perms::owner_all);
    }

    static Lines ReadLines(const fs::path& path) {
        std::ifstream in(path);
        Lines lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // A record the started program writes at its own pace.
    static Lines AwaitRecord(const fs::path& record) {
        for (int i = 0; i < 1000 && !fs::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ReadLines(record);
    }
    Lines AwaitRecord() const { return AwaitRecord(m_record); }

    fs::path m_dir;
    fs::path m_record;
    fs::path m_helperRecord;
};

TEST_F(ShellTest, RunasHandsTheFileAndTheSplitParametersToTheHelper) {
    const std::wstring parameters = LR"( /QLNXSERIAL 42 "two words" $(touch x) `id`; a\"b "" end)";
    EXPECT_EQ(Why(platform::ShellExecuteRunas(L"C:\\Quillon\\Quillon.exe", parameters)), std::nullopt);
    // Written before the helper started the program, so there by the time the call returns.
    EXPECT_EQ(ReadLines(m_helperRecord), (Lines{(m_dir / "Quillon/Quillon.exe").string(), "/QLNXSERIAL", "42",
                                                "two words", "$(touch", "x)", "`id`;", "a\"b", "", "end"}));
    EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
}

TEST_F(ShellTest, RunasPassesANativeFileUnchanged) {
    WriteScript("native program", "exit 0\n");
    EXPECT_EQ(Why(platform::ShellExecuteRunas((m_dir / "native program").wstring(), L"")), std::nullopt);
    EXPECT_EQ(ReadLines(m_helperRecord), (Lines{(m_dir / "native program").string()}));
}

// How the helper ends before starting the program, and what the call makes of it.
struct HelperEnding {
    const char* name;
    std::string script;
    std::optional<std::string> reason;
};

class RunasHelperEnding : public ShellTest, public ::testing::WithParamInterface<HelperEnding> {};

TEST_P(RunasHelperEnding, IsReportedInWords) {
    WriteScript("decider", GetParam().script);
    ::setenv("TELLVANLAUNCHER_ELEVATE", (m_dir / "decider").c_str(), 1);
    EXPECT_EQ(Why(platform::ShellExecuteRunas(L"C:\\Quillon\\Quillon.exe", L" /a")), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, RunasHelperEnding,
    ::testing::Values(
        // Waited for, however long the decision takes.
        HelperEnding{"PasswordNotGivenAfterAWait", "sleep 0.5\nexit 126\n",
                     "the administrator password was not given (decider ended with 126)"},
        HelperEnding{"RightsNotGranted", "exit 127\n",
                     "administrator rights were not granted, or decider failed (decider ended with 127)"},
        HelperEnding{"EndedWithoutStartingIt", "exit 0\n", "decider did not start it (decider ended with 0)"},
        HelperEnding{"EndedBySignal", "kill -9 $$\n", "decider was ended by signal 9"},
        // Started, and ended with pkexec's own failure code before the call looked: started.
        HelperEnding{"StartedProgramEndingWithTheHelpersCode", "exec /bin/sh -c 'exit 126' 3>&-\n", std::nullopt}),
    CaseName());

TEST_F(ShellTest, RunasReturnsOnceTheProgramRunsWithoutWaitingForIt) {
    const fs::path go = m_dir / "go";
    WriteScript("Quillon/Quillon.exe", "for i in $(seq 400); do [ -e \"" + go.string() +
                                           "\" ] && break; sleep 0.05; done\n"
                                           "[ -e \"" +
                                           go.string() + "\" ] && echo released > \"" + m_record.string() + "\"\n");
    ASSERT_EQ(Why(platform::ShellExecuteRunas(L"C:\\Quillon\\Quillon.exe", L"")), std::nullopt);
    std::ofstream(go) << "";
    EXPECT_EQ(AwaitRecord(), Lines{"released"});
}

TEST_F(ShellTest, StartedProgramsGetOnlyTheStandardDescriptorsAndAFreshSignalStateInASessionOfTheirOwn) {
    // A descriptor of ours that would be inherited, a signal we block and one we ignore.
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 3);
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &blocked, &previous);
    const auto previousPipe = std::signal(SIGPIPE, SIG_IGN);
    const std::string ourSession = std::to_string(::getsid(0));

    const std::wstring record = m_record.wstring();
    ASSERT_EQ(Why(platform::ShellExecuteRunas((m_dir / "report").wstring(), L" " + record)), std::nullopt);
    const Lines elevated = AwaitRecord();
    fs::remove(m_record);
    ::setenv("TELLVANLAUNCHER_OPEN", (m_dir / "report").c_str(), 1);
    ASSERT_EQ(Why(platform::ShellExecuteOpen(&record)), std::nullopt);
    const Lines opened = AwaitRecord();

    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    std::signal(SIGPIPE, previousPipe);
    ::close(stray);
    // Descriptors, blocked signals, parent, session.
    std::vector<Lines> fields;
    for (const Lines& lines : {elevated, opened}) {
        ASSERT_EQ(lines.size(), 1u);
        std::istringstream in(lines[0]);
        fields.emplace_back(std::istream_iterator<std::string>(in), std::istream_iterator<std::string>());
        ASSERT_EQ(fields.back().size(), 6u) << lines[0];
        EXPECT_EQ(Lines(fields.back().begin(), fields.back().begin() + 3), (Lines{"0", "1", "2"})) << lines[0];
        EXPECT_EQ(fields.back()[3], "0000000000000000") << lines[0];
        EXPECT_NE(fields.back()[5], ourSession) << lines[0];
    }
    // The opener is left to itself: not our child, nothing to reap.
    EXPECT_NE(fields[1][4], std::to_string(::getpid()));
}

// The engine's defaults reach the window run's own environment only where the user set
// nothing; a started program (a browser, Tellvan) gets the user's environment back.
TEST_F(ShellTest, StartedProgramsGetTheUsersEnvironmentWithoutTheEnginesDefaults) {
    for (const char* name : {"GDK_GL", "JSC_useJIT", "GALLIUM_DRIVER"}) {
        ::unsetenv(name);
    }
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "0", 1);
    platform::ApplyEngineDefaults();
    EXPECT_STREQ(std::getenv("GDK_GL"), "disable");
    EXPECT_STREQ(std::getenv("JSC_useJIT"), "0");
    EXPECT_STREQ(std::getenv("GALLIUM_DRIVER"), "softpipe");
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "0");

    WriteScript("environment", "env > \"$1.tmp\"\nmv \"$1.tmp\" \"$1\"\n");
    ::setenv("TELLVANLAUNCHER_OPEN", (m_dir / "environment").c_str(), 1);
    const std::wstring record = m_record.wstring();
    ASSERT_EQ(Why(platform::ShellExecuteOpen(&record)), std::nullopt);
    const Lines started = AwaitRecord();
    const auto has = [&](const std::string& entry) {
        return std::find(started.begin(), started.end(), entry) != started.end();
    };
    EXPECT_TRUE(has("WEBKIT_DISABLE_DMABUF_RENDERER=0"));
    EXPECT_TRUE(has("TELLVANLAUNCHER_DRIVE_C=" + m_dir.string())) << "the rest of the environment is handed on";
    for (const std::string name : {"GDK_GL", "JSC_useJIT", "GALLIUM_DRIVER"}) {
        EXPECT_TRUE(std::none_of(started.begin(), started.end(), [&](const std::string& line) {
            return line.rfind(name + "=", 0) == 0;
        })) << name;
    }
}

TEST_F(ShellTest, OpenHandsOverOneArgumentAndNothingForNull) {
    EXPECT_EQ(Why(platform::ShellExecuteOpen(nullptr)), std::nullopt);
    const std::wstring address = L"https://support.example/hc/en-us/?a=1&b=$(x)";
    EXPECT_EQ(Why(platform::ShellExecuteOpen(&address)), std::nullopt);
    EXPECT_EQ(AwaitRecord(m_helperRecord), (Lines{"https://support.example/hc/en-us/?a=1&b=$(x)"}));
}

// The default opener, xdg-open itself, hands the address to the handler the user registered
// for its scheme.
TEST_F(ShellTest, TheDefaultOpenerStartsTheHandlerRegisteredForTheAddress) {
    const fs::path config = m_dir / "config";
    const fs::path applications = m_dir / "data" / "applications";
    fs::create_directories(config);
    fs::create_directories(applications);
    WriteScript("handler", "printf '%s\\n' \"$@\" > \"" + m_record.string() + ".tmp\"\nmv \"" + m_record.string() +
                               ".tmp\" \"" + m_record.string() + "\"\n");
    std::ofstream(applications / "tl-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Browser\nExec=" << (m_dir / "handler").string()
        << " %u\nMimeType=x-scheme-handler/https;\n";
    std::ofstream(config / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=tl-test-browser.desktop\n";
    ::unsetenv("TELLVANLAUNCHER_OPEN");
    for (const char* desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "BROWSER"}) ::unsetenv(desktop);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_dir / "data").c_str(), 1);
    // xdg-open asks the registered handlers only where there is a display, as there is
    // for the launcher's window; none is needed to answer here.
    const char* display = std::getenv("DISPLAY");
    const std::optional<std::string> userDisplay = display ? std::optional<std::string>(display) : std::nullopt;
    ::setenv("DISPLAY", ":tellvan-none", 1);

    const std::wstring address = L"https://support.example/hc/fr-fr?a=1&b=2";
    EXPECT_EQ(Why(platform::ShellExecuteOpen(&address)), std::nullopt);
    EXPECT_EQ(AwaitRecord(), (Lines{"https://support.example/hc/fr-fr?a=1&b=2"}));
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    if (userDisplay) ::setenv("DISPLAY", userDisplay->c_str(), 1);
    else ::unsetenv("DISPLAY");
}

TEST_F(ShellTest, AMissingHelperOrProgramIsReported) {
    const std::string missingHelper = (m_dir / "no-such-helper").string();
    ::setenv("TELLVANLAUNCHER_ELEVATE", missingHelper.c_str(), 1);
    EXPECT_EQ(Why(platform::ShellExecuteRunas(L"C:\\Quillon\\Quillon.exe", L"")),
              "could not start " + missingHelper + ": No such file or directory");

    ::setenv("TELLVANLAUNCHER_ELEVATE", (m_dir / "helper").c_str(), 1);
    EXPECT_EQ(Why(platform::ShellExecuteRunas(L"C:\\Quillon\\Missing.exe", L"")),
              "the program " + (m_dir / "Quillon/Missing.exe").string() + " does not exist");
    EXPECT_EQ(Why(platform::ShellExecuteRunas(L"D:\\Quillon\\Quillon.exe", L"")),
              "the program D:\\Quillon\\Quillon.exe does not exist");
    EXPECT_FALSE(fs::exists(m_helperRecord));

    // The opener's start fails in the intermediate child; that comes back too.
    ::setenv("TELLVANLAUNCHER_OPEN", "no-such-opener-on-path", 1);
    const std::wstring address = L"https://x.example";
    EXPECT_EQ(Why(platform::ShellExecuteOpen(&address)),
              "could not start no-such-opener-on-path: No such file or directory");
}

// The launcher ignores the signals a failed write would raise; what it starts does not.
TEST_F(ShellTest, TheStartedProgramGetsTheSignalsTheLauncherIgnores) {
    platform::PrepareProcess();
    WriteScript("signal-helper", "sed -n 's/^SigIgn:\\t//p' /proc/$$/status > \"" + m_record.string() +
                                     ".tmp\"\nmv \"" + m_record.string() + ".tmp\" \"" + m_record.string() +
                                     "\"\nexec \"$@\" 3>&-\n");
    ::setenv("TELLVANLAUNCHER_ELEVATE", (m_dir / "signal-helper").c_str(), 1);
    ASSERT_EQ(Why(platform::ShellExecuteRunas(L"/bin/true", L"")), std::nullopt);
    const Lines ignored = AwaitRecord();
    ASSERT_EQ(ignored.size(), 1u);
    const unsigned long long mask = std::stoull(ignored[0], nullptr, 16);
    for (const int signal : {SIGPIPE, SIGXFSZ}) {
        SCOPED_TRACE(signal);
        EXPECT_EQ(std::signal(signal, SIG_IGN), SIG_IGN);  // ignored here
        EXPECT_EQ(mask & (1ull << (signal - 1)), 0u);      // not there
    }
}

}  // namespace

// The shell's verbs over real processes: a recording helper stands in for pkexec and xdg-open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/shell.h"

namespace {

namespace fs = std::filesystem;

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("shell-test-" + std::to_string(::getpid()));
        fs::create_directories(m_dir / "Quillon");
        m_record = m_dir / "record";
        // Writes each argument on a line of its own, then the parent's pid.
        const fs::path helper = m_dir / "helper";
        std::ofstream(helper) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << m_record.string()
                              << ".tmp\"\nmv \"" << m_record.string() << ".tmp\" \"" << m_record.string() << "\"\n";
        fs::permissions(helper, fs::perms::owner_all);
        ::setenv("TELLVANLAUNCHER_ELEVATE", helper.c_str(), 1);
        ::setenv("TELLVANLAUNCHER_OPEN", helper.c_str(), 1);
        ::setenv("TELLVANLAUNCHER_DRIVE_C", m_dir.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::vector<std::string> RecordedArguments() {
        for (int i = 0; i < 500 && !fs::exists(m_record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(m_record);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path m_dir;
    fs::path m_record;
};

using Lines = std::vector<std::string>;

TEST_F(ShellTest, RunasHandsTheFileAndTheSplitParametersToTheHelper) {
    const std::wstring parameters = LR"( /QLNXSERIAL 42 "two words" $(touch x) `id`; a\"b "" end)";
    EXPECT_EQ(platform::ShellExecuteRunas(L"C:\\Quillon\\Quillon.exe", parameters), std::nullopt);
    EXPECT_EQ(RecordedArguments(), (Lines{(m_dir / "Quillon/Quillon.exe").string(), "/QLNXSERIAL", "42", "two words",
                                          "$(touch", "x)", "`id`;", "a\"b", "", "end"}));
    EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
}

TEST_F(ShellTest, RunasPassesANativeFileUnchanged) {
    EXPECT_EQ(platform::ShellExecuteRunas(L"/opt/tellvan/bin/tellvan", L""), std::nullopt);
    EXPECT_EQ(RecordedArguments(), (Lines{"/opt/tellvan/bin/tellvan"}));
}

TEST_F(ShellTest, OpenHandsOverOneArgumentAndNothingForNull) {
    EXPECT_EQ(platform::ShellExecuteOpen(nullptr), std::nullopt);
    const std::wstring address = L"https://support.example/hc/en-us/?a=1&b=$(x)";
    EXPECT_EQ(platform::ShellExecuteOpen(&address), std::nullopt);
    EXPECT_EQ(RecordedArguments(), (Lines{"https://support.example/hc/en-us/?a=1&b=$(x)"}));
}

TEST_F(ShellTest, MissingHelperIsReportedAtOnce) {
    ::setenv("TELLVANLAUNCHER_ELEVATE", (m_dir / "no-such-helper").c_str(), 1);
    const auto error = platform::ShellExecuteRunas(L"C:\\Quillon\\Quillon.exe", L"");
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("No such file or directory"), std::string::npos) << *error;
    ::setenv("TELLVANLAUNCHER_OPEN", "no-such-opener-on-path", 1);
    const std::wstring address = L"https://x.example";
    EXPECT_NE(platform::ShellExecuteOpen(&address), std::nullopt);
}

TEST_F(ShellTest, TheStartedProgramOutlivesItsStarterAndIsNotItsChild) {
    const fs::path helper = m_dir / "parent-helper";
    std::ofstream(helper) << "#!/bin/sh\nsleep 0.2\ncut -d' ' -f4 /proc/$$/stat > \"" << m_record.string() << ".tmp\"\nmv \""
                          << m_record.string() << ".tmp\" \"" << m_record.string() << "\"\n";
    fs::permissions(helper, fs::perms::owner_all);
    ::setenv("TELLVANLAUNCHER_ELEVATE", helper.c_str(), 1);
    ASSERT_EQ(platform::ShellExecuteRunas(L"/bin/true", L""), std::nullopt);
    const Lines parent = RecordedArguments();
    ASSERT_EQ(parent.size(), 1u);
    EXPECT_NE(std::stoi(parent[0]), ::getpid());
}

}  // namespace

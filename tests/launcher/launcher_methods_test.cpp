/*
 * Calls the launcher's external methods by name, as its page would, and checks what comes out:
 * programs started, addresses opened, quit codes and log records. The fixture resets the fake
 * system and shell for each test and hooks a recording sink into the log core, so a test reads the
 * effects from Shell(), m_backend and m_log. Command lines and failures are set on the fakes
 * before the call. Without RunModal() a launch is complete when Call() returns; inside the loop it
 * is split into work that is held back and a completion that posts the quit and logs.
 */
#include <gtest/gtest.h>

#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/trivial.hpp>

#include "fake_shell.h"
#include "case_name.h"
#include "fake_system.h"
#include "fake_window.h"
#include "page_call.h"
#include "launcher/tellvan_launcher_dlg.h"

namespace {

using platform::Variant;
using tltest::FakeBackend;
using Record = std::pair<std::string, std::string>;  // severity, message

// With synchronized_feeding the sink frontend serialises the calls to consume(), so the vector
// needs no lock of its own here.
class RecordingBackend : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
public:
    void consume(const boost::log::record_view& record) {
        const auto severity = record[boost::log::trivial::severity];
        const auto message = record[boost::log::expressions::smessage];
        // Both attributes may be absent from a record: a missing severity is kept as "?" and a
        // missing message as an empty text.
        records.emplace_back(severity ? boost::log::trivial::to_string(*severity) : "?", message ? *message : "");
    }
    std::vector<Record> records;
};

class LauncherMethodsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFake();
        // The fake shell outlives a test, so starts, openings and a failure left by the previous
        // one are wiped here.
        Shell() = FakeShell{};
        m_log = boost::make_shared<RecordingBackend>();
        m_sink = boost::make_shared<boost::log::sinks::synchronous_sink<RecordingBackend>>(m_log);
        boost::log::core::get()->add_sink(m_sink);
    }
    // The log core is shared by the whole process: a sink left in it would go on collecting the
    // records of later tests.
    void TearDown() override { boost::log::core::get()->remove_sink(m_sink); }

    // Calls an external method as the page does, arguments in the page's order.
    Variant Call(const std::wstring& name, std::vector<Variant> args = {}) {
        platform::DISPID id = 0;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The id is looked up only to prove that the name is known; the call
        // below is given the name again.
        EXPECT_EQ(m_dialog.GetIDsOfNames(platform::kIID_NULL, &name, 1, 0, &id), platform::kS_OK) << name.size();
        Variant result;
        EXPECT_EQ(CallAsThePage(m_dialog, name, std::move(args), &result), platform::kS_OK);
        return result;
    }

    static Variant Text(const wchar_t* text) { return Variant::String(std::wstring(text)); }

    // Must stay above m_dialog: the dialog is constructed from the backend and, members being
    // destroyed in reverse order, goes before it.
    FakeBackend m_backend;
    TellvanLauncherDlg m_dialog{m_backend};
    boost::shared_ptr<RecordingBackend> m_log;
    boost::shared_ptr<boost::log::sinks::synchronous_sink<RecordingBackend>> m_sink;
};

// The ids are pinned by number, so renumbering either method fails here even if calls by name
// still work.
TEST_F(LauncherMethodsTest, TheTableEndsWithFooAt100012) {
    platform::DISPID id = 0;
    const std::wstring foo = L"Foo";
    EXPECT_EQ(m_dialog.GetIDsOfNames(platform::kIID_NULL, &foo, 1, 0, &id), platform::kS_OK);
    EXPECT_EQ(id, 100012);
    const std::wstring launch = L"LaunchTellvan";
    EXPECT_EQ(m_dialog.GetIDsOfNames(platform::kIID_NULL, &launch, 1, 0, &id), platform::kS_OK);
    EXPECT_EQ(id, 100009);
}

// One command line of the launcher, the file and parameters the shell must receive for it, and the
// whole log line.
struct LaunchCase {
    const char* name;
    const wchar_t* commandLine;
    const wchar_t* file;
    const wchar_t* parameters;
    const char* line;
};

class LaunchTest : public LauncherMethodsTest, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchTest, StartsTellvanElevatedWithTheForwardedTail) {
    Fake().commandLine = GetParam().commandLine;
    // The page's argument must leave no trace: what is started depends on the launcher's own
    // command line, set just before.
    Call(L"LaunchTellvan", {Text(L"ignored")});
    ASSERT_EQ(Shell().runas.size(), 1u);
    EXPECT_EQ(Shell().runas[0].first, GetParam().file);
    EXPECT_EQ(Shell().runas[0].second, GetParam().parameters);
    EXPECT_EQ(m_backend.quitCodes, std::vector<int>{-1});
    EXPECT_EQ(m_log->records, (std::vector<Record>{{"info", GetParam().line}}));
}

// The forwarded tail begins right after the quoted program path and keeps its leading blank. The
// log line adds a blank between file and parameters, so " /A b" shows as two blanks before /A,
// while the last case, whose tail starts with a letter, shows one. /TELLVANPATH picks the file but
// is not cut out of the tail.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, LaunchTest,
    ::testing::Values(
        LaunchCase{"DefaultTellvanWithTheTail", LR"("C:\Quillon\TellvanLauncher.exe" /A b)",
                   LR"(C:\Quillon\Quillon.exe)", L" /A b",
                   R"(Exiting now... Just launched Tellvan through command line [C:\Quillon\Quillon.exe  /A b].)"},
        LaunchCase{
            "TellvanPathGiven", LR"("C:\Quillon\TellvanLauncher.exe" /QLNXSERIAL 42 /TELLVANPATH C:\Tools\tellvan)",
            LR"(C:\Tools\tellvan)", LR"( /QLNXSERIAL 42 /TELLVANPATH C:\Tools\tellvan)",
            R"(Exiting now... Just launched Tellvan through command line [C:\Tools\tellvan  /QLNXSERIAL 42 /TELLVANPATH C:\Tools\tellvan].)"},
        // The program's path is not in the line: the whole line is forwarded.
        LaunchCase{
            "ProgramPathNotInTheLine", L"TellvanLauncher.exe /X", LR"(C:\Quillon\Quillon.exe)",
            L"TellvanLauncher.exe /X",
            R"(Exiting now... Just launched Tellvan through command line [C:\Quillon\Quillon.exe TellvanLauncher.exe /X].)"}),
    CaseName());

// The "Just launched" line is written even when the start failed; the error follows as a second
// record, and the quit code is -1 as after a success.
TEST_F(LauncherMethodsTest, AFailedStartStillEndsAndIsLogged) {
    Shell().failure = "the administrator password was not given (pkexec ended with 126)";
    Call(L"LaunchTellvan");
    EXPECT_EQ(m_backend.quitCodes, std::vector<int>{-1});
    ASSERT_EQ(m_log->records.size(), 2u);
    EXPECT_EQ(m_log->records[0].first, "info");
    EXPECT_EQ(m_log->records[1],
              (Record{"error",
                      "Tellvan was not started: the administrator password was not given (pkexec ended with 126)"}));
}

// In the window, the elevation is waited for away from the window's thread: until it is
// decided the page's call stays unanswered, and nothing is posted or logged.
TEST_F(LauncherMethodsTest, InTheWindowTheDecisionComesFirstThenTheQuitThenTheLine) {
    std::vector<std::string> order;
    // Captures by reference, which is sound because RunModal() below returns before order goes out
    // of scope.
    m_backend.whileRunning = [&] {
        Call(L"LaunchTellvan");
        tltest::FakeWindow& window = *m_backend.window;
        // A failed ASSERT leaves just this lambda, not the test; order then stays empty and the
        // comparison after RunModal() fails too.
        ASSERT_EQ(window.held.size(), 1u);
        EXPECT_TRUE(Shell().runas.empty()) << "started on the window's thread";
        EXPECT_TRUE(m_backend.quitCodes.empty());
        EXPECT_TRUE(m_log->records.empty());
        auto& [work, done] = window.held.front();
        // The first half starts the program and nothing else: the checks after it still find no
        // quit code and no record.
        work();
        order.emplace_back(Shell().runas.size() == 1 ? "decided" : "not decided");
        EXPECT_TRUE(m_backend.quitCodes.empty()) << "posted away from the window's thread";
        EXPECT_TRUE(m_log->records.empty()) << "logged away from the window's thread";
        Shell().failure = "changed after the decision";  // the line tells the decision's own failure
        // The second half posts the quit and writes both lines, from the result that work()
        // obtained.
        done();
        order.push_back("quit " + std::to_string(m_backend.quitCodes.size()) + ", lines " +
                        std::to_string(m_log->records.size()));
    };
    Shell().failure = "the administrator password was not given (pkexec ended with 126)";
    // The loop's result is the code posted by done(), so -1 also shows that the quit reached this
    // loop.
    EXPECT_EQ(m_dialog.RunModal(nullptr), -1);
    EXPECT_EQ(order, (std::vector<std::string>{"decided", "quit 1, lines 2"}));
    ASSERT_EQ(m_log->records.size(), 2u);
    EXPECT_TRUE(m_log->records[0].second.starts_with("Exiting now... Just launched Tellvan"));
    EXPECT_EQ(m_log->records[1].second,
              "Tellvan was not started: the administrator password was not given (pkexec ended with 126)");
}

// The second call is still answered with kS_OK, which Call() checks, but adds neither a start nor
// a log line.
TEST_F(LauncherMethodsTest, ASecondPressStartsNothing) {
    Call(L"LaunchTellvan");
    Call(L"LaunchTellvan");
    EXPECT_EQ(Shell().runas.size(), 1u);
    EXPECT_EQ(m_log->records.size(), 1u);
}

TEST_F(LauncherMethodsTest, QuitLogsAndEndsWithZero) {
    // The argument is not taken as the exit code: 5 goes in and 0 is posted.
    Call(L"Quit", {Variant::I4(5)});
    EXPECT_EQ(m_backend.quitCodes, std::vector<int>{0});
    EXPECT_EQ(m_log->records, (std::vector<Record>{{"info", "User trying to close Launcher, exiting now..."}}));
    EXPECT_TRUE(Shell().runas.empty());
}

// Arguments in the page's order, and the single record they must produce.
struct UILogCase {
    const char* name;
    std::vector<Variant> args;
    Record record;
};

class UILogTest : public LauncherMethodsTest, public ::testing::WithParamInterface<UILogCase> {};

TEST_P(UILogTest, WritesThePageLine) {
    Call(L"UILog", GetParam().args);
    // Compares the whole list, so an additional record fails the test as surely as a wrong one.
    EXPECT_EQ(m_log->records, std::vector<Record>{GetParam().record});
    EXPECT_TRUE(m_backend.quitCodes.empty());
}

// Does the same as the fixture's Text(), which is protected and so out of reach for the case list
// at namespace scope.
Variant T(const wchar_t* text) { return Variant::String(std::wstring(text)); }

// The level is matched exactly: "error" logs as an error, while "Error", "ERROR", "warn" and even
// a number log as info. The text is narrowed to one byte per character: U+00E9 becomes the byte
// E9, and U+4E2D, which does not fit, becomes "?". Any count tried other than two gives an error
// record that names the count.
INSTANTIATE_TEST_SUITE_P(
    LevelsAndCounts, UILogTest,
    ::testing::Values(
        UILogCase{"ErrorLevel", {T(L"error"), T(L"x")}, {"error", "UI-ERROR: \"x\""}},
        UILogCase{"CapitalErrorIsInfo", {T(L"Error"), T(L"x")}, {"info", "UI-INFO: \"x\""}},
        UILogCase{"UpperCaseErrorIsInfo", {T(L"ERROR"), T(L"x")}, {"info", "UI-INFO: \"x\""}},
        UILogCase{"EmptyText", {T(L"info"), T(L"")}, {"info", "UI-INFO: \"\""}},
        UILogCase{"OtherLevelAndNonAscii", {T(L"warn"), T(L"caf\u00e9 \u4e2d")}, {"info", "UI-INFO: \"caf\xe9 ?\""}},
        UILogCase{"OneArgument",
                  {T(L"info")},
                  {"error", "UILog() JS call made from UI with invalid number of parameters: 1"}},
        UILogCase{"NoArgument", {}, {"error", "UILog() JS call made from UI with invalid number of parameters: 0"}},
        UILogCase{"ThreeArguments",
                  {T(L"a"), T(L"b"), T(L"c")},
                  {"error", "UILog() JS call made from UI with invalid number of parameters: 3"}},
        // Non-strings are never read as strings: they are written as the script would.
        UILogCase{"NumberWrittenAsTheScriptWould", {T(L"error"), Variant::I4(42)}, {"error", "UI-ERROR: \"42\""}},
        UILogCase{"BooleanWrittenAsTheScriptWould",
                  {Variant::I4(1), Variant::Boolean(true)},
                  {"info", "UI-INFO: \"true\""}},
        UILogCase{"NullWrittenAsTheScriptWould", {T(L"info"), Variant::Null()}, {"info", "UI-INFO: \"null\""}},
        // An object of the page is no text.
        UILogCase{"PageObjectIsNoText", {Variant::Object(), Variant::Object()}, {"info", "UI-INFO: \"\""}}),
    CaseName());

TEST_F(LauncherMethodsTest, SpawnBrowserOpensOnlyOneTextArgument) {
    Call(L"SpawnBrowser", {T(L"https://support.quillon.example/hc")});
    Call(L"SpawnBrowser");
    Call(L"SpawnBrowser", {T(L"a"), T(L"b")});
    Call(L"SpawnBrowser", {Variant::I4(7)});
    // A call with no argument, two arguments or a number is not dropped: it still reaches the
    // shell, with nullopt in place of an address.
    ASSERT_EQ(Shell().opened.size(), 4u);
    EXPECT_EQ(Shell().opened[0], std::optional<std::wstring>(L"https://support.quillon.example/hc"));
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(Shell().opened[i], std::nullopt) << i;
    EXPECT_TRUE(m_log->records.empty());
    EXPECT_TRUE(m_backend.quitCodes.empty());
}

TEST_F(LauncherMethodsTest, FooCallsTestScriptAndAnswersOk) {
    Variant answer;
    m_backend.whileRunning = [&] {
        answer = Call(L"Foo", {T(L"ignored")});
        // Posts the 0 that RunModal() returns below.
        Call(L"Quit");
    };
    EXPECT_EQ(m_dialog.RunModal(nullptr), 0);
    EXPECT_EQ(answer.vt, platform::VT_BSTR);
    EXPECT_EQ(answer.bstrVal, std::optional<std::wstring>(L"ok"));
    // Looks for the entry anywhere in the journal, so other calls to the page may come before or
    // after it.
    EXPECT_NE(std::find(m_backend.journal.begin(), m_backend.journal.end(), "call TestScript()"),
              m_backend.journal.end());
}

}  // namespace

#include <gtest/gtest.h>

#include "case_name.h"
#include "fake_system.h"
#include "startup/command_line_parser.h"

namespace {

struct OptionCase {
    const char* name;
    const wchar_t* commandLine;
    const wchar_t* serial;
    const wchar_t* tellvanPath;
};

class OptionsTest : public ::testing::TestWithParam<OptionCase> {
protected:
    void SetUp() override { ResetFake(); }
};

TEST_P(OptionsTest, ReadsSerialAndPath) {
    Fake().commandLine = GetParam().commandLine;
    EXPECT_EQ(CommandLineParser::Instance().GetSerialNumber(), GetParam().serial);
    EXPECT_EQ(CommandLineParser::Instance().GetTellvanPath(), GetParam().tellvanPath);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, OptionsTest,
    ::testing::Values(
        OptionCase{
            "SerialAndQuotedPath",
            LR"("C:\Quillon\TellvanLauncher.exe" /QLNXSERIAL 42 /TELLVANPATH "C:\Program Files\Quillon\Tellvan.exe")",
            L"42", LR"(C:\Program Files\Quillon\Tellvan.exe)"},
        // The path runs to the end of the line, so a later option belongs to it.
        OptionCase{"PathRunsToTheEndOfTheLine", LR"(x.exe /TELLVANPATH "C:\T.exe" /QLNXSERIAL 42)", L"42",
                   LR"(C:\T.exe" /QLNXSERIAL 42)"},
        OptionCase{"NamesInAnyCase", LR"(x.exe /tellvanpath c:\Mixed\Case.exe)", L"", LR"(c:\Mixed\Case.exe)"},
        OptionCase{"SerialEndsAtABlank", LR"(x.exe /QlnxSerial AbC /x)", L"AbC", L""},
        OptionCase{"SerialWithoutValue", L"x.exe /QLNXSERIAL", L"", L""},
        OptionCase{"SerialFollowedByBlanksOnly", L"x.exe /QLNXSERIAL \t  ", L"", L""},
        OptionCase{"SerialTakesWhatFollowsTheName", L"x.exe /QLNXSERIAL=42", L"=42", L""},
        OptionCase{"SerialWithoutBlank", L"x.exe /QLNXSERIALAB12 x", L"AB12", L""},
        OptionCase{"SerialEndsAtABlankInsideQuotes", LR"(x.exe /QLNXSERIAL "A B")", LR"("A)", L""},
        OptionCase{"PathWithoutBlank", LR"(x.exe /TELLVANPATHX C:\T.exe)", L"", LR"(X C:\T.exe)"},
        OptionCase{"PathOfBlanksAndQuotesIsEmpty", LR"(x.exe /TELLVANPATH  " "" )", L"", L""},
        OptionCase{"FirstSerialWins", L"x.exe /QLNXSERIAL first /QLNXSERIAL second", L"first", L""},
        OptionCase{"FirstPathRunsOverTheSecond", L"x.exe /TELLVANPATH a.exe /TELLVANPATH b.exe", L"",
                   L"a.exe /TELLVANPATH b.exe"},
        // The name is found anywhere, even inside the program's own path.
        OptionCase{"NameFoundInsideTheProgramPath", LR"(C:\dir/qlnxserial7\l.exe)", L"7\\l.exe", L""},
        // From U+0100 up each unit takes the system's upper case: dotless i is I, long s is S.
        OptionCase{"DotlessIIsI", L"x.exe /QLNXSER\u0131AL 42", L"42", L""},
        OptionCase{"LongSIsS", L"x.exe /qlnx\u017ferial 43", L"43", L""},
        OptionCase{"CyrillicTeIsNoT", L"x.exe /\u0442ellvanpath C:\\T.exe", L"", L""},  // Cyrillic te is no T
        OptionCase{"NoOptions", L"x.exe", L"", L""}, OptionCase{"EmptyLine", L"", L"", L""}),
    CaseName());

struct TailCase {
    const char* name;
    std::wstring moduleFileName;
    std::wstring commandLine;
    std::wstring tail;
};

class ArgumentTailTest : public ::testing::TestWithParam<TailCase> {
protected:
    void SetUp() override { ResetFake(); }
};

TEST_P(ArgumentTailTest, CutsAfterProgramPath) {
    Fake().moduleFileName = GetParam().moduleFileName;
    Fake().commandLine = GetParam().commandLine;
    EXPECT_EQ(CommandLineParser::Instance().ArgumentsAfterProgramPath(), GetParam().tail);
}

constexpr const wchar_t* kModule = LR"(C:\Quillon\TellvanLauncher.exe)";
// Paths of 259 units (the longest that fits the 260-unit buffer) and of 260 and 280 units.
const std::wstring kLongest = L"C:\\" + std::wstring(250, L'd') + L"\\T.exe";
const std::wstring kTooLong = L"C:\\" + std::wstring(251, L'd') + L"\\T.exe";
const std::wstring kFarTooLong = L"C:\\" + std::wstring(271, L'd') + L"\\T.exe";

INSTANTIATE_TEST_SUITE_P(
    ProgramPathForms, ArgumentTailTest,
    ::testing::Values(TailCase{"QuotedModulePath", kModule,
                               LR"("C:\Quillon\TellvanLauncher.exe" /QLNXSERIAL 42 /TELLVANPATH "C:\T.exe")",
                               LR"( /QLNXSERIAL 42 /TELLVANPATH "C:\T.exe")"},
                      TailCase{"UnquotedModulePath", kModule, LR"(C:\Quillon\TellvanLauncher.exe /X)", L" /X"},
                      TailCase{"QuotedInAnyCase", kModule, LR"("c:\quillon\tellvanlauncher.EXE" /A b)", L" /A b"},
                      TailCase{"QuotedWithSlashes", kModule, LR"("C:/Quillon/TellvanLauncher.exe" /A)", L" /A"},
                      TailCase{"UnquotedWithSlashes", kModule, LR"(C:/Quillon/TellvanLauncher.exe /A)", L" /A"},
                      TailCase{"NothingAfterThePath", kModule, LR"("C:\Quillon\TellvanLauncher.exe")", L""},
                      // Forms other than the module path leave the whole line, program name included.
                      TailCase{"BareProgramNameLeavesTheWholeLine", kModule, LR"(TellvanLauncher.exe /A)",
                               LR"(TellvanLauncher.exe /A)"},
                      TailCase{"ShortNamesLeaveTheWholeLine", kModule, LR"(C:\QUILLO~1\TELLVA~1.EXE /A)",
                               LR"(C:\QUILLO~1\TELLVA~1.EXE /A)"},
                      TailCase{"MixedSeparatorsLeaveTheWholeLine", kModule, LR"(C:\Quillon/TellvanLauncher.exe /A)",
                               LR"(C:\Quillon/TellvanLauncher.exe /A)"},
                      // A native path is swapped the other way round.
                      TailCase{"NativePathSwappedTheOtherWayRound", L"/opt/q/TellvanLauncher",
                               LR"(\opt\q\TellvanLauncher /A)", L" /A"},
                      TailCase{"NoModulePathGivesNothing", L"", LR"(C:\Quillon\TellvanLauncher.exe /A)", L""},
                      // Letters from U+0100 up match their upper case; below it only a to z do, and a
                      // character above U+FFFF (two surrogate units) matches only itself.
                      TailCase{"UpperCaseFromU0100", L"C:\\Q\\\u0142\u0434.exe", L"C:\\Q\\\u0141\u0414.exe /A", L" /A"},
                      TailCase{"NoUpperCaseBelowU0100", L"C:\\Q\\\u00e9.exe", L"C:\\Q\\\u00c9.exe /A",
                               L"C:\\Q\\\u00c9.exe /A"},
                      TailCase{"SurrogatePairMatchesOnlyItself", L"C:\\Q\\\U00010428.exe", L"C:\\Q\\\U00010400.exe /A",
                               L"C:\\Q\\\U00010400.exe /A"}),
    CaseName());

// A module path that does not fit the buffer is cut, and a cut path is no program path:
// the whole command line goes on.
INSTANTIATE_TEST_SUITE_P(LongModulePaths, ArgumentTailTest,
                         ::testing::Values(TailCase{"LongestThatFits", kLongest, kLongest + L" /j", L" /j"},
                                           TailCase{"OneUnitTooLong", kTooLong, kTooLong + L" /j", kTooLong + L" /j"},
                                           TailCase{"FarTooLongAndQuoted", kFarTooLong, L"\"" + kFarTooLong + L"\" /j",
                                                    L"\"" + kFarTooLong + L"\" /j"}),
                         CaseName());

TEST(SerialOptionName, IsBuiltFromTheAppCode) { EXPECT_EQ(g_serialOptionName, L"/QLNXSERIAL"); }

}  // namespace

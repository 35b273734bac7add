/*
 * Checks that a command line is split by the Windows quoting rules and that joining is its
 * inverse. SplitArguments is tested alone against fixed results, then on the lines that
 * JoinCommandLine writes, and the last test fixes which arguments get quotes. SplitArguments
 * receives just the text after the program name, so the round trip cuts the name off first and
 * puts it back afterwards.
 */
#include <gtest/gtest.h>

#include "case_name.h"
#include "platform/text/windows_args.h"

namespace {

using Args = std::vector<std::wstring>;

// The text holds arguments without a program name, so an empty text gives an empty list.
struct SplitCase {
    const char* name;
    const wchar_t* text;
    Args argv;
};

class SplitArgumentsTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitArgumentsTest, FollowsTheWindowsRules) {
    EXPECT_EQ(platform::SplitArguments(GetParam().text), GetParam().argv);
}

// Backslashes count specially just before a quote, where each two become one. Three before a quote
// leave one backslash and a literal quote; two leave one backslash, and the quote then opens a
// quoted part in which blanks do not separate.
INSTANTIATE_TEST_SUITE_P(
    Rules, SplitArgumentsTest,
    ::testing::Values(
        SplitCase{"Empty", L"", {}}, SplitCase{"OnlyBlanks", L"  \t ", {}},
        SplitCase{"BlanksSeparate", L" /A b", {L"/A", L"b"}},
        SplitCase{"QuotesHoldBlanks", LR"("C:\Program Files\T.exe" x)", {LR"(C:\Program Files\T.exe)", L"x"}},
        SplitCase{"QuotesInsideAWord", LR"(a"b c"d)", {L"ab cd"}},
        SplitCase{"EmptyQuotesAreAnEmptyArgument", LR"("")", {L""}},
        SplitCase{"EmptyQuotesBetweenArguments", LR"(a "" b)", {L"a", L"", L"b"}},
        SplitCase{"BackslashesBeforeNoQuoteStay", LR"(\\server\share)", {LR"(\\server\share)"}},
        SplitCase{"OddBackslashesEscapeAQuote", LR"(a\\\"b)", {LR"(a\"b)"}},
        SplitCase{"EvenBackslashesHalveBeforeAQuote", LR"(a\\"b c")", {LR"(a\b c)"}},
        SplitCase{"DoubledQuoteInsideQuotesIsAQuote", LR"("a""b")", {LR"(a"b)"}},
        SplitCase{"UnterminatedQuoteRunsToTheEnd", LR"("unterminated x)", {L"unterminated x"}},
        SplitCase{"ShellSyntaxAndLineFeedsAreText", L"$(id) `id`;x\nnext", {L"$(id)", L"`id`;x\nnext"}}),
    CaseName());

// The first element is the program name and must be present, because the test reads argv[0]
// unconditionally.
struct RoundTripCase {
    const char* name;
    Args argv;
};

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

// What GetCommandLineW writes must split back to the same argv.
TEST_P(RoundTripTest, JoinedLineSplitsBackToArgv) {
    const Args& argv = GetParam().argv;
    const std::wstring line = platform::JoinCommandLine(argv);
    // Compares the name as written, which works as long as it needs no quotes; a case with a blank
    // in argv[0] would start with a quote and fail here.
    const std::wstring programName = line.substr(0, argv[0].size());
    EXPECT_EQ(programName, argv[0]);
    // The rest starts with the separating blank, which the split skips, or is empty when the
    // program stands alone.
    Args back = platform::SplitArguments(line.substr(argv[0].size()));
    back.insert(back.begin(), argv[0]);
    EXPECT_EQ(back, argv);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, RoundTripTest,
    ::testing::Values(
        RoundTripCase{"ProgramAlone", {L"/opt/TellvanLauncher"}},
        RoundTripCase{"PlainArguments", {L"./TellvanLauncher", L"/QLNXSERIAL", L"42"}},
        RoundTripCase{"BlanksTabsAndEmpty", {L"prog", L"two words", L"", L"tab\there"}},
        RoundTripCase{"QuotesAndTrailingBackslashes", {L"prog", LR"(quote"inside)", LR"(trailing\)", LR"(C:\dir\ )"}},
        RoundTripCase{"BackslashesBeforeAQuoteAndNonAscii", {L"prog", LR"(back\\"slash)", L"\u00e9\u4e2d"}}),
    CaseName());

TEST(JoinCommandLine, QuotesOnlyWhatNeedsIt) {
    // A blank calls for quotes, in the program name too. An empty argument needs them because it
    // would otherwise vanish from the line.
    EXPECT_EQ(platform::JoinCommandLine({L"/a b/prog", L"x", L"y z", L""}), LR"("/a b/prog" x "y z" "")");
    // Backslashes alone call for no quotes and are not doubled, even at the end, since no quote
    // follows them. An inner quote gets both the surrounding quotes and a backslash.
    EXPECT_EQ(platform::JoinCommandLine({L"p", LR"(C:\T.exe)", LR"(a"b)", LR"(end\)"}), LR"(p C:\T.exe "a\"b" end\)");
}

}  // namespace

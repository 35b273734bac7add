/*
 * Checks how one value is found in an exported registry hive, first in memory and then through a
 * file on disk. The in-memory tests feed export text to platform::RegistryValueSearch with Feed
 * calls and one closing Finish, then compare the raw bytes it returns. The file tests write a hive
 * into a temporary directory, point an environment variable at it, and read it through SystemInfo,
 * which turns those bytes into text. Expected bytes come from Utf16, with the terminating NUL
 * added by the caller. The last test reuses the same temporary directory as the root of drive C.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "case_name.h"
#include "platform/text/registry_hive.h"
#include "platform/system.h"
#include "startup/system_info.h"

namespace {

using namespace std::string_literals;

using Bytes = std::vector<std::uint8_t>;
// The path has no root name: the search is asked for the key below HKEY_LOCAL_MACHINE, while
// Export writes the header with the root in front.
const std::wstring kKey = L"SOFTWARE\\Quillon\\Quillon";

// Gives the little-endian bytes of each unit, low byte first: U+00E9 becomes e9 00. Only the low
// 16 bits of a wchar_t are kept, so where wchar_t is wider a character above U+FFFF has to be
// passed as its two surrogate units. No terminator is added; callers append L'\0' where the value
// carries one.
Bytes Utf16(const std::wstring& text) {
    Bytes bytes;
    for (const wchar_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
    }
    return bytes;
}

// Puts the body under the header of kKey. Body lines bring their own line ends, and a body may
// open a further section with a header of its own.
std::string Export(const std::string& body) {
    return "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Quillon]\r\n" + body;
}

// Runs one complete search with the text cut every pieceBytes bytes; substr shortens the last
// piece. pieceBytes must not be zero, or the loop would not advance. For empty input Feed is not
// called at all, and Finish alone must answer.
std::optional<Bytes> SearchIn(const std::string& bytes, const std::wstring& key, const std::wstring& name,
                              std::size_t pieceBytes) {
    platform::RegistryValueSearch search(key, name);
    for (std::size_t i = 0; i < bytes.size(); i += pieceBytes)
        search.Feed(std::string_view(bytes).substr(i, pieceBytes));
    return search.Finish();
}

// The value as the search finds it in the whole export; fed in small pieces, cut anywhere
// (inside a character, a CR LF, the byte-order mark), it finds the same.
std::optional<Bytes> Find(const std::string& bytes, const std::wstring& key, const std::wstring& name) {
    // The lower bound of 1 keeps the step above zero when the export is empty.
    auto whole = SearchIn(bytes, key, name, std::max<std::size_t>(bytes.size(), 1));
    // One byte at a time cuts at every possible place. Two keeps UTF-16 units whole but still
    // splits surrogate pairs and CR LF, and the odd sizes move the cut through the units.
    for (const std::size_t piece : {1, 2, 3, 5, 7}) {
        EXPECT_EQ(SearchIn(bytes, key, name, piece), whole) << "in pieces of " << piece << " bytes";
    }
    return whole;
}

TEST(RegistryHive, ReadsEachValueTypeAsTheRegistryKeepsIt) {
    const std::string hive =
        (Export("\"text\"=\"a \\\"q\\\" \\\\ b\"\r\n"
                "\"dw\"=dword:00000001\r\n"
                "\"bin\"=hex:01,ff,\\\r\n"
                "  10\r\n"
                "\"multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
                "@=\"default\"\r\n"));
    EXPECT_EQ(Find(hive, kKey, L"text"), Utf16(std::wstring(L"a \"q\" \\ b") + L'\0'));
    // The eight hexadecimal digits are a number, kept low byte first: 00000001 gives 01 00 00 00.
    EXPECT_EQ(Find(hive, kKey, L"dw"), (Bytes{1, 0, 0, 0}));
    // The backslash at the end of the first row joins the next one, so the third byte, 10, comes
    // from the indented row.
    EXPECT_EQ(Find(hive, kKey, L"bin"), (Bytes{0x01, 0xff, 0x10}));
    // Hex bytes are taken as they stand. Nothing is appended, so both NULs that close the list are
    // in the export itself.
    EXPECT_EQ(Find(hive, kKey, L"multi"), (Bytes{0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0}));
    // The line that starts with @ is the key's default value, which is asked for by an empty name.
    EXPECT_EQ(Find(hive, kKey, L""), Utf16(std::wstring(L"default") + L'\0'));
    // Keys and names match without regard to case.
    EXPECT_EQ(Find(hive, L"software\\QUILLON\\quillon", L"DW"), (Bytes{1, 0, 0, 0}));
    // A value that is not there gives no result, which differs from a value with no bytes.
    EXPECT_EQ(Find(hive, kKey, L"absent"), std::nullopt);
    EXPECT_EQ(Find(hive, L"SOFTWARE\\Other", L"dw"), std::nullopt);
}

TEST(RegistryHive, SkipsMalformedLinesAndKeepsTheRest) {
    // Each bad line fails in its own way: no quoted name, a name whose closing quote is not
    // followed by an equals sign, digits that are not hexadecimal, nine digits where a dword has
    // eight, and a deletion mark in place of data. None of them may stop the search from reaching
    // the good line below.
    const std::string hive =
        (Export("garbage line\r\n"
                "\"unterminated=\"x\"\r\n"
                "\"badhex\"=hex:zz,01\r\n"
                "\"baddword\"=dword:123456789\r\n"
                "\"deleted\"=-\r\n"
                "\"good\"=\"true\"\r\n"
                "[HKEY_CURRENT_USER\\SOFTWARE\\Quillon\\Quillon]\r\n"
                "\"good\"=\"other hive\"\r\n"));
    // The last section has the same path under another root. Its later value of the same name must
    // not replace this one.
    EXPECT_EQ(Find(hive, kKey, L"good"), Utf16(std::wstring(L"true") + L'\0'));
    for (const wchar_t* name : {L"unterminated", L"badhex", L"baddword", L"deleted"}) {
        EXPECT_EQ(Find(hive, kKey, name), std::nullopt) << name;
    }
    // The s suffix keeps the leading zero byte; as a plain literal the text would end there and be
    // empty.
    EXPECT_EQ(Find("\x00\x01\x02 binary junk"s, kKey, L"good"), std::nullopt);
    EXPECT_EQ(Find("", kKey, L"good"), std::nullopt);
    EXPECT_EQ(Find("\xff\xfe\x0a", kKey, L"good"), std::nullopt);  // an odd last byte
}

TEST(RegistryHive, ReadsUtf16LittleEndianExports) {
    const std::string utf8 = Export("\"joinedimprovementprogram\"=\"caf\xc3\xa9\"\r\n");
    const std::wstring wide =
        L"Windows Registry Editor Version 5.00\r\n\r\n"
        L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Quillon]\r\n"
        L"\"joinedimprovementprogram\"=\"caf\u00e9\"\r\n";
    // The bytes ff fe are the little-endian byte-order mark. The UTF-8 export above has no mark,
    // and both must give the same value bytes.
    std::string utf16 = "\xff\xfe";
    for (const std::uint8_t b : Utf16(wide)) utf16 += static_cast<char>(b);
    const Bytes expected = Utf16(std::wstring(L"caf\u00e9") + L'\0');
    EXPECT_EQ(Find(utf8, kKey, L"joinedimprovementprogram"), expected);
    EXPECT_EQ(Find(utf16, kKey, L"joinedimprovementprogram"), expected);
    // A character above U+FFFF, from UTF-8 and from a UTF-16 pair, and a lone surrogate unit.
    EXPECT_EQ(Find(Export("\"v\"=\"\xf0\x9f\x98\x80\"\r\n"), kKey, L"v"), Utf16(L"\xd83d\xde00"s + L'\0'));
    // This export has no version line and ends its lines with a bare LF, so the search may depend
    // on neither.
    std::string pair = "\xff\xfe";
    for (const std::uint8_t b :
         Utf16(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Quillon]\n\"v\"=\"\xd83d\xde00\xd800x\"\n")) {
        pair += static_cast<char>(b);
    }
    // The pair d83d de00 and the lone unit d800 come back unchanged. Replacing the lone unit on
    // the way would alter the stored bytes.
    EXPECT_EQ(Find(pair, kKey, L"v"), Utf16(L"\xd83d\xde00\xd800x"s + L'\0'));
}

// The body follows the header that Export writes, and the value looked for is named v in every
// case.
struct LongLineCase {
    const char* name;
    std::string body;
    std::optional<std::wstring> text;  // the value's text, or no value
};

// A line longer than the search keeps is taken by its start: it can name no key, and a value
// line that long for the value leaves no value; other lines that long change nothing.
TEST(RegistryHive, LinesLongerThanTheSearchKeeps) {
    // Ten characters past the limit, so a line that holds this text is too long whatever else
    // stands on it.
    const std::string longText(platform::RegistryValueSearch::kLongestLine + 10, 'x');
    // Each row is 17 bytes, so the length comes from joining: 30000 rows make one continued value
    // of 510000 bytes.
    const std::string hexRows = [] {
        std::string rows;
        for (int i = 0; i < 30000; ++i) rows += "  61,00,61,00,\\\r\n";
        return rows;
    }();
    // Where v stands twice, the later line counts even though it is too long: the earlier "true"
    // is dropped and not returned as a stale answer. The overlong header also ends the section
    // before it, so the v below it belongs to no key that is searched for.
    const LongLineCase kCases[] = {
        {"a long comment", "; " + longText + "\r\n\"v\"=\"true\"\r\n", L"true"},
        {"a long value of another name", "\"w\"=\"" + longText + "\"\r\n\"v\"=\"true\"\r\n", L"true"},
        {"a long value of the value", "\"v\"=\"true\"\r\n\"v\"=\"" + longText + "\"\r\n", std::nullopt},
        {"a long continued hex value", "\"v\"=\"true\"\r\n\"v\"=hex:61,00,\\\r\n" + hexRows + "  00,00\r\n",
         std::nullopt},
        {"after a long continued hex value", "\"w\"=hex:61,00,\\\r\n" + hexRows + "  00,00\r\n\"v\"=\"true\"\r\n",
         L"true"},
        {"a long header ends the key",
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Quillon" + longText + "]\r\n\"v\"=\"true\"\r\n", std::nullopt},
        {"a long line without a line end", "\"v\"=\"true\"\r\n\"v\"=\"" + longText, std::nullopt},
    };
    for (const auto& testCase : kCases) {
        const std::string hive = Export(testCase.body);
        platform::RegistryValueSearch search(kKey, L"v");
        // With this step the continued hex rows reach the search over more than a hundred Feed
        // calls, so the state of an overlong line has to last from one call to the next.
        for (std::size_t i = 0; i < hive.size(); i += 4096) search.Feed(std::string_view(hive).substr(i, 4096));
        // A case without text expects no value at all, not an empty string with its NUL.
        const auto expected = testCase.text ? std::optional<Bytes>(Utf16(*testCase.text + L'\0')) : std::nullopt;
        EXPECT_EQ(search.Finish(), expected) << testCase.name;
    }
}

// The real registry stand-in reads the hive file named by the environment.
class HiveFileTest : public ::testing::Test {
protected:
    // The process id keeps test processes that run at the same time out of each other's directory.
    // The hive file itself is not created here, so a test that writes none sees it missing.
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() / ("hive-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        m_file = m_dir / "HKEY_LOCAL_MACHINE.reg";
        ::setenv("TELLVANLAUNCHER_HKLM", m_file.c_str(), 1);
    }
    // Removal is recursive because tests leave subdirectories behind, one of them at the hive
    // file's own path.
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the next read. Opening it truncates, so each call replaces the former hive; binary
    // mode leaves the CR LF pairs as written.
    void WriteHive(const std::string& body) { std::ofstream(m_file, std::ios::binary) << Export(body); }

    std::filesystem::path m_dir;
    std::filesystem::path m_file;
};

// The text is what ReadRegistryString returns, which is empty when the value is missing; joined is
// the decision drawn from the same value.
struct OptInCase {
    const char* name;
    const char* valueLine;
    const wchar_t* text;
    bool joined;
};

class OptInTest : public HiveFileTest, public ::testing::WithParamInterface<OptInCase> {};

// Both reads follow WriteHive and must reflect the file just written, so a result kept from an
// earlier case would fail here.
TEST_P(OptInTest, OnlyExactlyTrueJoins) {
    WriteHive(GetParam().valueLine);
    EXPECT_EQ(SystemInfo::Instance().ReadRegistryString(L"joinedimprovementprogram"), GetParam().text);
    EXPECT_EQ(SystemInfo::Instance().IsJoinedImprovementProgram(), GetParam().joined);
}

// The name of the value matches in any case, but its text has to be exactly "true". The dword is
// stored as 01 00 00 00, which reads as the unit U+0001 and then a NUL. In the odd-length case the
// bytes 74 00 41 and a zero make the units 0074 and 0041, "tA".
INSTANTIATE_TEST_SUITE_P(
    Values, OptInTest,
    ::testing::Values(
        OptInCase{"LowerCaseTrue", "\"joinedimprovementprogram\"=\"true\"\r\n", L"true", true},
        OptInCase{"ValueNameInAnyCase", "\"JoinedImprovementProgram\"=\"true\"\r\n", L"true", true},
        OptInCase{"CapitalTrue", "\"joinedimprovementprogram\"=\"True\"\r\n", L"True", false},
        OptInCase{"UpperCaseTrue", "\"joinedimprovementprogram\"=\"TRUE\"\r\n", L"TRUE", false},
        OptInCase{"One", "\"joinedimprovementprogram\"=\"1\"\r\n", L"1", false},
        OptInCase{"TrueWithABlank", "\"joinedimprovementprogram\"=\"true \"\r\n", L"true ", false},
        OptInCase{"OtherValueOnly", "\"other\"=\"true\"\r\n", L"", false},
        // A non-string value is read as text all the same.
        OptInCase{"DwordReadAsText", "\"joinedimprovementprogram\"=dword:00000001\r\n", L"\u0001", false},
        // The text ends at its first NUL unit.
        OptInCase{"TextEndsAtItsFirstNul", "\"joinedimprovementprogram\"=hex:74,00,72,00,75,00,65,00,00,00,78,00\r\n",
                  L"true", true},
        // An odd last byte pairs with the buffer's zero.
        OptInCase{"OddLastBytePairsWithZero", "\"joinedimprovementprogram\"=hex:74,00,41\r\n", L"tA", false}),
    CaseName());

// Writes the letter a as the bytes 61,00 once per unit, with 00,00 behind them when terminated:
// one unit with its NUL gives "hex:61,00,00,00". The last comma is removed at the end, so there
// must be at least one unit or the terminator; otherwise the colon would go.
std::string HexOfUnits(std::size_t units, bool terminated) {
    std::string hex = "hex:";
    for (std::size_t i = 0; i < units; ++i) hex += "61,00,";
    if (terminated) hex += "00,00,";
    hex.pop_back();
    return hex;
}

TEST_F(HiveFileTest, ValueLengthsAroundTheBuffer) {
    // 1023 units and their NUL fill the 2048 bytes exactly.
    WriteHive("\"v\"=" + HexOfUnits(1023, true) + "\r\n");
    EXPECT_EQ(SystemInfo::Instance().ReadRegistryString(L"v"), std::wstring(1023, L'a'));
    // 1024 units without NUL fill it too; the text ends at the buffer's end.
    WriteHive("\"v\"=" + HexOfUnits(1024, false) + "\r\n");
    EXPECT_EQ(SystemInfo::Instance().ReadRegistryString(L"v"), std::wstring(1024, L'a'));
    // One byte more does not fit: the query fails.
    WriteHive("\"v\"=" + HexOfUnits(1024, true) + "\r\n");
    // 1024 letters and the NUL take 2050 bytes. The result is empty, not the part that would have
    // fitted.
    EXPECT_EQ(SystemInfo::Instance().ReadRegistryString(L"v"), L"");
    // The same limit holds for a quoted string: 5000 characters and the NUL are 10002 bytes.
    WriteHive("\"v\"=\"" + std::string(5000, 'x') + "\"\r\n");
    EXPECT_EQ(SystemInfo::Instance().ReadRegistryString(L"v"), L"");
}

// A hive that cannot be read counts as one without the value, so the answer is not joined and no
// error reaches the caller.
TEST_F(HiveFileTest, MissingOrUnreadableHiveReadsEmpty) {
    EXPECT_FALSE(SystemInfo::Instance().IsJoinedImprovementProgram());  // no file at all
    std::filesystem::create_directories(m_file);                        // a directory in its place
    EXPECT_FALSE(SystemInfo::Instance().IsJoinedImprovementProgram());
}

// Uses the inherited temporary directory as a drive root; the hive file plays no part.
class FileTest : public HiveFileTest {};

TEST_F(FileTest, ExistsAndDeleteOnTheMappedDrive) {
    ::setenv("TELLVANLAUNCHER_DRIVE_C", m_dir.c_str(), 1);
    // This also creates the Quillon directory, which has to exist before the stream below can
    // create its file.
    std::filesystem::create_directories(m_dir / "Quillon" / "dir.flag");
    std::ofstream(m_dir / "Quillon" / "file.flag") << "";
    EXPECT_TRUE(SystemInfo::Instance().FileExists(L"C:\\Quillon\\file.flag"));
    EXPECT_TRUE(SystemInfo::Instance().FileExists(L"C:\\Quillon\\dir.flag"));  // a directory exists too
    EXPECT_FALSE(SystemInfo::Instance().FileExists(L"C:\\Quillon\\none.flag"));
    // The variable set above maps drive C alone, so the same path on D finds nothing.
    EXPECT_FALSE(SystemInfo::Instance().FileExists(L"D:\\Quillon\\file.flag"));
    EXPECT_FALSE(platform::DeleteFileW(L"C:\\Quillon\\dir.flag"));  // a directory is not deleted
    EXPECT_TRUE(platform::DeleteFileW(L"C:\\Quillon\\file.flag"));
    EXPECT_FALSE(platform::DeleteFileW(L"C:\\Quillon\\file.flag"));  // already gone
    ::unsetenv("TELLVANLAUNCHER_DRIVE_C");
}

}  // namespace

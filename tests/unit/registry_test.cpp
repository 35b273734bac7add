#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/text/registry_hive.h"
#include "platform/system.h"
#include "startup/system_info.h"

namespace {

using namespace std::string_literals;

using Bytes = std::vector<std::uint8_t>;
const std::wstring kKey = L"SOFTWARE\\Quillon\\Quillon";

Bytes Utf16(const std::wstring& text) {
    Bytes bytes;
    for (const wchar_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
    }
    return bytes;
}

std::string Export(const std::string& body) {
    return "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Quillon]\r\n" + body;
}

TEST(RegistryHive, ReadsEachValueTypeAsTheRegistryKeepsIt) {
    const auto hive =
        platform::RegistryHive::Parse(Export("\"text\"=\"a \\\"q\\\" \\\\ b\"\r\n"
                                             "\"dw\"=dword:00000001\r\n"
                                             "\"bin\"=hex:01,ff,\\\r\n"
                                             "  10\r\n"
                                             "\"multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
                                             "@=\"default\"\r\n"));
    EXPECT_EQ(hive.Value(kKey, L"text"), Utf16(std::wstring(L"a \"q\" \\ b") + L'\0'));
    EXPECT_EQ(hive.Value(kKey, L"dw"), (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(hive.Value(kKey, L"bin"), (Bytes{0x01, 0xff, 0x10}));
    EXPECT_EQ(hive.Value(kKey, L"multi"), (Bytes{0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0}));
    EXPECT_EQ(hive.Value(kKey, L""), Utf16(std::wstring(L"default") + L'\0'));
    // Keys and names match without regard to case.
    EXPECT_EQ(hive.Value(L"software\\QUILLON\\quillon", L"DW"), (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(hive.Value(kKey, L"absent"), std::nullopt);
    EXPECT_EQ(hive.Value(L"SOFTWARE\\Other", L"dw"), std::nullopt);
}

TEST(RegistryHive, SkipsMalformedLinesAndKeepsTheRest) {
    const auto hive =
        platform::RegistryHive::Parse(Export("garbage line\r\n"
                                             "\"unterminated=\"x\"\r\n"
                                             "\"badhex\"=hex:zz,01\r\n"
                                             "\"baddword\"=dword:123456789\r\n"
                                             "\"deleted\"=-\r\n"
                                             "\"good\"=\"true\"\r\n"
                                             "[HKEY_CURRENT_USER\\SOFTWARE\\Quillon\\Quillon]\r\n"
                                             "\"good\"=\"other hive\"\r\n"));
    EXPECT_EQ(hive.Value(kKey, L"good"), Utf16(std::wstring(L"true") + L'\0'));
    for (const wchar_t* name : {L"unterminated", L"badhex", L"baddword", L"deleted"}) {
        EXPECT_EQ(hive.Value(kKey, name), std::nullopt) << name;
    }
    EXPECT_EQ(platform::RegistryHive::Parse("\x00\x01\x02 binary junk"s).Value(kKey, L"good"), std::nullopt);
}

TEST(RegistryHive, ReadsUtf16LittleEndianExports) {
    const std::string utf8 = Export("\"joinedimprovementprogram\"=\"caf\xc3\xa9\"\r\n");
    const std::wstring wide =
        L"Windows Registry Editor Version 5.00\r\n\r\n"
        L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Quillon]\r\n"
        L"\"joinedimprovementprogram\"=\"caf\u00e9\"\r\n";
    std::string utf16 = "\xff\xfe";
    for (const std::uint8_t b : Utf16(wide)) utf16 += static_cast<char>(b);
    const Bytes expected = Utf16(std::wstring(L"caf\u00e9") + L'\0');
    EXPECT_EQ(platform::RegistryHive::Parse(utf8).Value(kKey, L"joinedimprovementprogram"), expected);
    EXPECT_EQ(platform::RegistryHive::Parse(utf16).Value(kKey, L"joinedimprovementprogram"), expected);
}

// The real registry stand-in reads the hive file named by the environment.
class HiveFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() / ("hive-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        m_file = m_dir / "HKEY_LOCAL_MACHINE.reg";
        ::setenv("TELLVANLAUNCHER_HKLM", m_file.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    void WriteHive(const std::string& body) { std::ofstream(m_file, std::ios::binary) << Export(body); }

    std::filesystem::path m_dir;
    std::filesystem::path m_file;
};

struct OptInCase {
    const char* valueLine;
    const wchar_t* text;
    bool joined;
};

class OptInTest : public HiveFileTest, public ::testing::WithParamInterface<OptInCase> {};

TEST_P(OptInTest, OnlyExactlyTrueJoins) {
    WriteHive(GetParam().valueLine);
    EXPECT_EQ(SystemInfo::Instance().ReadRegistryString(L"joinedimprovementprogram"), GetParam().text);
    EXPECT_EQ(SystemInfo::Instance().IsJoinedImprovementProgram(), GetParam().joined);
}

INSTANTIATE_TEST_SUITE_P(
    Values, OptInTest,
    ::testing::Values(OptInCase{"\"joinedimprovementprogram\"=\"true\"\r\n", L"true", true},
                      OptInCase{"\"JoinedImprovementProgram\"=\"true\"\r\n", L"true", true},
                      OptInCase{"\"joinedimprovementprogram\"=\"True\"\r\n", L"True", false},
                      OptInCase{"\"joinedimprovementprogram\"=\"TRUE\"\r\n", L"TRUE", false},
                      OptInCase{"\"joinedimprovementprogram\"=\"1\"\r\n", L"1", false},
                      OptInCase{"\"joinedimprovementprogram\"=\"true \"\r\n", L"true ", false},
                      OptInCase{"\"other\"=\"true\"\r\n", L"", false},
                      // A non-string value is read as text all the same.
                      OptInCase{"\"joinedimprovementprogram\"=dword:00000001\r\n", L"\u0001", false},
                      // The text ends at its first NUL unit.
                      OptInCase{"\"joinedimprovementprogram\"=hex:74,00,72,00,75,00,65,00,00,00,78,00\r\n", L"true",
                                true},
                      // An odd last byte pairs with the buffer's zero.
                      OptInCase{"\"joinedimprovementprogram\"=hex:74,00,41\r\n", L"tA", false}));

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
    EXPECT_EQ(SystemInfo::Instance().ReadRegistryString(L"v"), L"");
    WriteHive("\"v\"=\"" + std::string(5000, 'x') + "\"\r\n");
    EXPECT_EQ(SystemInfo::Instance().ReadRegistryString(L"v"), L"");
}

TEST_F(HiveFileTest, MissingOrUnreadableHiveReadsEmpty) {
    EXPECT_FALSE(SystemInfo::Instance().IsJoinedImprovementProgram());  // no file at all
    std::filesystem::create_directories(m_file);                        // a directory in its place
    EXPECT_FALSE(SystemInfo::Instance().IsJoinedImprovementProgram());
}

class FileTest : public HiveFileTest {};

TEST_F(FileTest, ExistsAndDeleteOnTheMappedDrive) {
    ::setenv("TELLVANLAUNCHER_DRIVE_C", m_dir.c_str(), 1);
    std::filesystem::create_directories(m_dir / "Quillon" / "dir.flag");
    std::ofstream(m_dir / "Quillon" / "file.flag") << "";
    EXPECT_TRUE(SystemInfo::Instance().FileExists(L"C:\\Quillon\\file.flag"));
    EXPECT_TRUE(SystemInfo::Instance().FileExists(L"C:\\Quillon\\dir.flag"));  // a directory exists too
    EXPECT_FALSE(SystemInfo::Instance().FileExists(L"C:\\Quillon\\none.flag"));
    EXPECT_FALSE(SystemInfo::Instance().FileExists(L"D:\\Quillon\\file.flag"));
    EXPECT_FALSE(platform::DeleteFileW(L"C:\\Quillon\\dir.flag"));  // a directory is not deleted
    EXPECT_TRUE(platform::DeleteFileW(L"C:\\Quillon\\file.flag"));
    EXPECT_FALSE(platform::DeleteFileW(L"C:\\Quillon\\file.flag"));  // already gone
    ::unsetenv("TELLVANLAUNCHER_DRIVE_C");
}

}  // namespace

/*
 * Checks what the launcher derives from the system: the system drive, product paths, brand strings
 * and the Windows name. Tests that depend on system calls first call ResetFake, then fill the
 * shared record behind Fake() with what those calls should answer, and only then run the code
 * under test. The path and brand tests need no such setup and compare fixed results.
 */
#include <gtest/gtest.h>

#include "case_name.h"
#include "fake_system.h"
#include "startup/brand.h"
#include "startup/os_version.h"
#include "startup/product_layout.h"
#include "startup/system_info.h"

namespace {

// An empty systemDirectory makes the call for the system directory fail.
struct DriveCase {
    const char* name;
    std::optional<std::wstring> systemDirectory;
    const wchar_t* drive;
};

class SystemDriveTest : public ::testing::TestWithParam<DriveCase> {
protected:
    // The fake is shared by all tests in the process, so each case starts from a reset one.
    void SetUp() override { ResetFake(); }
};

TEST_P(SystemDriveTest, TakesWhatStandsBeforeTheFirstBackslash) {
    Fake().systemDirectory = GetParam().systemDirectory;
    EXPECT_EQ(SystemInfo::Instance().GetSystemDrive(), GetParam().drive);
}

// In C:\Windows\system32 the first backslash is at index 2, which leaves "C:". When the call
// fails, there is no backslash, or nothing stands before it, the answer falls back to "C:". The E:
// case is 303 units long, and its expected "C:" shows that no drive is taken from a path that did
// not fit.
INSTANTIATE_TEST_SUITE_P(Directories, SystemDriveTest,
                         ::testing::Values(DriveCase{"OnC", L"C:\\Windows\\system32", L"C:"},
                                           DriveCase{"OnD", L"D:\\WINDOWS\\system32", L"D:"},
                                           DriveCase{"FailedCallIsC", std::nullopt, L"C:"},
                                           DriveCase{"NoBackslashIsC", L"NoBackslash", L"C:"},
                                           DriveCase{"NothingBeforeTheBackslashIsC", L"\\Windows", L"C:"},
                                           // Too long for the 260-unit buffer: the call failed.
                                           DriveCase{"TooLongForTheBufferIsC", L"E:\\" + std::wstring(300, L'x'),
                                                     L"C:"}),
                         CaseName());

// The drive is passed as letter and colon without a backslash; the layout functions add the
// separator themselves.
TEST(ProductLayout, BuildsEveryPathOnTheDrive) {
    EXPECT_EQ(product_layout::ProductDirectory(L"D:"), L"D:\\Quillon");
    EXPECT_EQ(product_layout::LogFilePrefix(L"C:"), L"C:\\Quillon\\logs\\launcher");
    EXPECT_EQ(product_layout::MarkerFile(L"C:"), L"C:\\Quillon\\LauncherNeverRan.flag");
    EXPECT_EQ(product_layout::DefaultTellvanExecutable(L"C:"), L"C:\\Quillon\\Quillon.exe");
}

TEST(Brand, AppCodeAndUpperCase) {
    EXPECT_EQ(GetAppCode(), L"qlnx");
    EXPECT_EQ(ToUpperCopy(GetAppCode()), L"QLNX");
    // Only a to z change in the "C" locale.
    EXPECT_EQ(ToUpperCopy(L"az\u00e9\u0101-"), L"AZ\u00e9\u0101-");
    // The empty wide literal in front joins with the macro's literal and makes the whole string
    // wide.
    EXPECT_EQ(SystemInfo::Instance().GetVersionString(), L"" TELLVANLAUNCHER_VERSION);  // the build's, written out
}

// There is no name field here; VersionCaseName builds the test name from the numbers, so no two
// cases may have the same three.
struct VersionCase {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t build;
    const wchar_t* expected;
};

// "Nt10_0_Build19045": the numbers of the case.
std::string VersionCaseName(const ::testing::TestParamInfo<VersionCase>& info) {
    const VersionCase& c = info.param;
    return "Nt" + std::to_string(c.major) + "_" + std::to_string(c.minor) + "_Build" + std::to_string(c.build);
}

class OsNameTest : public ::testing::TestWithParam<VersionCase> {
protected:
    // With 6.2 as the answer of GetVersionExW, code that used these numbers would say "Windows 8"
    // in every case. The other names can come only from rtlVersion.
    void SetUp() override {
        ResetFake();
        Fake().versionEx.platformId = platform::kPlatformWin32Nt;
        Fake().versionEx.majorVersion = 6;  // what GetVersionExW claims on newer systems
        Fake().versionEx.minorVersion = 2;
    }
};

TEST_P(OsNameTest, NamesTheVersionThatNtdllReports) {
    platform::OsVersionRecord rtl{};
    rtl.majorVersion = GetParam().major;
    rtl.minorVersion = GetParam().minor;
    rtl.buildNumber = GetParam().build;
    Fake().rtlVersion = rtl;
    OsVersion version;
    // Query reads the fake at this moment, so the record must be set before it, and GetName
    // reports what it found.
    version.Query();
    EXPECT_EQ(version.GetName(), GetParam().expected);
}

// Cases sit on both sides of each limit. For 10.0 the build decides: 14901 is still plain Windows
// 10, 14902 and 19044 are Creators, 19045 and 21999 are unknown, and 22000 is Windows 11. Major
// version 11 has the same lower limit, so 11.0 with build 21999 is unknown.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, OsNameTest,
    ::testing::Values(VersionCase{5, 0, 2195, L"Windows 2000"}, VersionCase{5, 1, 2600, L"Windows XP"},
                      VersionCase{5, 2, 3790, L"Windows Server 2003"}, VersionCase{5, 3, 0, L"Windows version unknown"},
                      VersionCase{6, 0, 6000, L"Windows Vista"}, VersionCase{6, 1, 7601, L"Windows 7"},
                      VersionCase{6, 2, 9200, L"Windows 8"}, VersionCase{6, 3, 9600, L"Windows 8.1"},
                      VersionCase{6, 4, 0, L"Windows version unknown"}, VersionCase{10, 0, 14393, L"Windows 10"},
                      VersionCase{10, 0, 14901, L"Windows 10"}, VersionCase{10, 0, 14902, L"Windows 10 Creators"},
                      VersionCase{10, 0, 17763, L"Windows 10 Creators"},
                      VersionCase{10, 0, 19044, L"Windows 10 Creators"},
                      VersionCase{10, 0, 19045, L"Windows version unknown"},
                      VersionCase{10, 0, 21999, L"Windows version unknown"}, VersionCase{10, 0, 22000, L"Windows 11"},
                      VersionCase{11, 0, 22000, L"Windows 11"}, VersionCase{11, 0, 21999, L"Windows version unknown"},
                      VersionCase{7, 0, 0, L"Windows version unknown"},
                      VersionCase{4, 0, 1381, L"Windows version unknown"}),
    VersionCaseName);

// One object is queried three times, so each Query has to replace the result of the one before.
TEST(OsVersionQuery, KeepsGetVersionExNumbersOffNtAndFallsBackWithoutNtdll) {
    ResetFake();
    Fake().versionEx.platformId = 1;  // not NT: its own numbers stand
    Fake().versionEx.majorVersion = 6;
    Fake().versionEx.minorVersion = 1;
    OsVersion version;
    version.Query();
    EXPECT_EQ(version.GetName(), L"Windows 7");

    // The fake still says 6.1, which was Windows 7 a moment ago. On NT these numbers are not used
    // in place of the missing ones, so the name becomes unknown.
    Fake().versionEx.platformId = platform::kPlatformWin32Nt;  // NT, but RtlGetVersion is missing
    version.Query();
    EXPECT_EQ(version.GetName(), L"Windows version unknown");

    // Without even the first call there is no platform to go by, and the name is unknown as well.
    Fake().versionExSucceeds = false;
    version.Query();
    EXPECT_EQ(version.GetName(), L"Windows version unknown");
}

}  // namespace

#include <gtest/gtest.h>

#include "logging/narrow.h"
#include "platform/native_path.h"
#include "platform/wide_text.h"

namespace {

struct PathCase {
    const wchar_t* path;
    const char* root;
    std::optional<std::string> native;
};

class NativePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(NativePathTest, MapsDriveCToItsRoot) {
    EXPECT_EQ(platform::ToNativePath(GetParam().path, GetParam().root), GetParam().native);
}

INSTANTIATE_TEST_SUITE_P(
    Drives, NativePathTest,
    ::testing::Values(PathCase{L"C:\\Quillon\\logs", "/", "/Quillon/logs"},
                      PathCase{L"c:\\Quillon\\x.flag", "/tmp/drive/", "/tmp/drive/Quillon/x.flag"},
                      PathCase{L"C:\\", "/tmp/d", "/tmp/d/"}, PathCase{L"C:", "/tmp/d", "/tmp/d"},
                      PathCase{L"C:\\Program Files\\T.exe", "/r", "/r/Program Files/T.exe"},
                      PathCase{L"/usr/bin/tellvan", "/r", "/usr/bin/tellvan"},
                      PathCase{L"D:\\Quillon", "/", std::nullopt},
                      PathCase{L"C:\\caf\u00e9", "/", "/caf\xc3\xa9"}));

TEST(NativePath, RefusesAnEmbeddedNul) {
    EXPECT_EQ(platform::ToNativePath(std::wstring(L"C:\\a\0b", 6), "/"), std::nullopt);
}

TEST(NarrowForLog, KeepsLatin1BytesAndMarksTheRest) {
    EXPECT_EQ(NarrowForLog(L"abc"), "abc");
    EXPECT_EQ(NarrowForLog(L"caf\u00e9 \u00ff"), "caf\xe9 \xff");
    EXPECT_EQ(NarrowForLog(L"a\u0100b\u4e2d\U0001F600"), "a?b??");
    EXPECT_EQ(NarrowForLog(L""), "");
}

TEST(WideText, Utf8RoundTripAndMalformedBytes) {
    const std::wstring text = L"a\u00e9\u4e2d\U0001F600";
    EXPECT_EQ(platform::Utf8ToWide(platform::WideToUtf8(text)), text);
    EXPECT_EQ(platform::Utf8ToWide("a\xff" "b\xc3"), L"a\ufffdb\ufffd");
    EXPECT_EQ(platform::Utf8ToWide("\xe0\x80\x80"), L"\ufffd\ufffd\ufffd");  // overlong
    EXPECT_EQ(platform::WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xef\xbf\xbd");
    // A pair that arrived unit by unit is one character again.
    EXPECT_EQ(platform::WideToUtf8(std::wstring{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)}),
              "\xf0\x9f\x98\x80");
}

}  // namespace

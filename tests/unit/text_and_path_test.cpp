/*
 * Checks the conversions between Windows-style text and native bytes: drive paths to native paths,
 * wide text to one-byte log text, and wide text to and from UTF-8 and UTF-16. Most tests walk a
 * table of inputs and expected results, with malformed input beside valid input. Two ways of
 * treating bad bytes are kept apart: NativeToWide and WideToNative preserve them for a lossless
 * round trip, while Utf8ToWide and WideToUtf8 put U+FFFD in their place.
 */
#include <gtest/gtest.h>

#include "case_name.h"
#include "logging/narrow.h"
#include "platform/text/native_path.h"
#include "platform/text/unicode.h"

namespace {

// The root is the native directory that stands for drive C; native is empty when the path has no
// native form.
struct PathCase {
    const char* name;
    const wchar_t* path;
    const char* root;
    std::optional<std::string> native;
};

class NativePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(NativePathTest, MapsDriveCToItsRoot) {
    EXPECT_EQ(platform::ToNativePath(GetParam().path, GetParam().root), GetParam().native);
}

// The drive prefix gives way to the root and backslashes become slashes. A root that ends in a
// slash does not double it: "/tmp/drive/" with c:\Quillon\x.flag gives /tmp/drive/Quillon/x.flag.
// "C:\" keeps its closing slash and "C:" gets none.
INSTANTIATE_TEST_SUITE_P(Drives, NativePathTest,
                         ::testing::Values(PathCase{"UnderTheRootSlash", L"C:\\Quillon\\logs", "/", "/Quillon/logs"},
                                           PathCase{"LowerCaseDriveAndRootWithSlash", L"c:\\Quillon\\x.flag",
                                                    "/tmp/drive/", "/tmp/drive/Quillon/x.flag"},
                                           PathCase{"DriveRoot", L"C:\\", "/tmp/d", "/tmp/d/"},
                                           PathCase{"DriveAlone", L"C:", "/tmp/d", "/tmp/d"},
                                           PathCase{"BlanksStay", L"C:\\Program Files\\T.exe", "/r",
                                                    "/r/Program Files/T.exe"},
                                           PathCase{"NativePathPasses", L"/usr/bin/tellvan", "/r", "/usr/bin/tellvan"},
                                           PathCase{"OtherDriveHasNoPlace", L"D:\\Quillon", "/", std::nullopt},
                                           PathCase{"NonAsciiAsUtf8", L"C:\\caf\u00e9", "/", "/caf\xc3\xa9"}),
                         CaseName());

TEST(NativePath, RefusesAnEmbeddedNul) {
    // The length 6 counts the NUL and the b behind it; without it the string would end at "C:\a".
    // Native file calls stop at a NUL too, so such a path would name a different file.
    EXPECT_EQ(platform::ToNativePath(std::wstring(L"C:\\a\0b", 6), "/"), std::nullopt);
}

// Units up to U+00FF become the byte of the same number, and a higher unit becomes a question
// mark. The count follows UTF-16 even where one wchar_t holds the whole character, so U+1F600
// gives two marks.
TEST(NarrowForLog, OneBytePerUtf16Unit) {
    const auto unit = [](char32_t code) { return static_cast<wchar_t>(code); };
    const struct {
        std::wstring wide;
        std::string narrow;
    } kCases[] = {
        {L"abc", "abc"},
        {L"caf\u00e9 \u00ff", "caf\xe9 \xff"},
        {L"a\u0100b\u4e2d", "a?b?"},
        {L"\U0001F600", "??"},  // two units
        {L"x\U0010FFFFy", "x??y"},
        {{unit(0xDCFF)}, "?"},  // a byte the command line could not decode
        {L"", ""},
    };
    for (const auto& c : kCases) EXPECT_EQ(NarrowForLog(c.wide), c.narrow) << c.narrow;
}

TEST(Unicode, NativeBytesKeepEveryByteThroughTheWideForm) {
    const auto unit = [](char32_t code) { return static_cast<wchar_t>(code); };
    // A byte that is not part of valid UTF-8 becomes the unit U+DC00 plus the byte: ff gives
    // U+DCFF, and the cut sequence e4 b8 gives U+DCE4 and U+DCB8. Since a real U+FFFD stays
    // itself, it cannot be confused with a bad byte. The first literal is split because \xffb
    // would be read as a single escape.
    const struct {
        std::string bytes;
        std::wstring wide;
    } kCases[] = {
        {"a\xff"
         "b",
         {L'a', unit(0xDCFF), L'b'}},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", L"caf\u00e9 \U0001F600"},
        {"\xe4\xb8", {unit(0xDCE4), unit(0xDCB8)}},                    // cut short
        {"\xed\xa0\x80", {unit(0xDCED), unit(0xDCA0), unit(0xDC80)}},  // an encoded surrogate
        {"\xc0\x80", {unit(0xDCC0), unit(0xDC80)}},                    // overlong
        {"\xef\xbf\xbd", L"\ufffd"},                                   // a real replacement character
    };
    for (const auto& c : kCases) {
        // Printed in escaped form, since a failing case may hold bytes that are not valid text.
        const std::string shown = testing::PrintToString(c.bytes);
        EXPECT_EQ(platform::NativeToWide(c.bytes), c.wide) << shown;
        EXPECT_EQ(platform::WideToNative(c.wide), c.bytes) << shown;
    }
    // Other lone surrogates have no byte of their own.
    EXPECT_EQ(platform::WideToNative(std::wstring{unit(0xD800), unit(0xDC7F)}), "\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(WideText, Utf8RoundTripAndMalformedBytes) {
    const std::wstring text = L"a\u00e9\u4e2d\U0001F600";
    EXPECT_EQ(platform::Utf8ToWide(platform::WideToUtf8(text)), text);
    // Here each malformed byte is lost to one U+FFFD, so this conversion cannot be undone, and the
    // round trip above holds for well-formed text.
    EXPECT_EQ(platform::Utf8ToWide("a\xff"
                                   "b\xc3"),
              L"a\ufffdb\ufffd");
    EXPECT_EQ(platform::Utf8ToWide("\xe0\x80\x80"), L"\ufffd\ufffd\ufffd");  // overlong
    EXPECT_EQ(platform::WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xef\xbf\xbd");
    // A pair that arrived unit by unit is one character again.
    EXPECT_EQ(platform::WideToUtf8(std::wstring{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)}),
              "\xf0\x9f\x98\x80");
}

TEST(Unicode, Utf16UnitsAndBack) {
    const auto unit = [](char32_t code) { return static_cast<wchar_t>(code); };
    // The third column differs from the first where the trip is not exact. A value above U+10FFFF
    // turns into U+FFFD, while lone surrogates pass both ways unchanged. U+1F600 less 10000 is
    // F600, whose upper ten bits 3d and lower ten bits 200 give the pair d83d de00.
    const struct {
        std::wstring wide;
        std::u16string units;
        std::wstring back;  // what the units read as
    } kCases[] = {
        {L"a\u00e9\uffff", u"a\u00e9\uffff", L"a\u00e9\uffff"},
        {L"\U0001F600\U0010FFFF", u"\xD83D\xDE00\xDBFF\xDFFF", L"\U0001F600\U0010FFFF"},
        {{unit(0xDC00), unit(0xD800), L'x'}, {0xDC00, 0xD800, u'x'}, {unit(0xDC00), unit(0xD800), L'x'}},
        {{unit(0x110000)}, u"\uFFFD", L"\uFFFD"},
        // A pair kept as two wide units is two units again, and reads back as one character.
        {{unit(0xD83D), unit(0xDE00)}, u"\xD83D\xDE00", L"\U0001F600"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(platform::WideToUtf16(c.wide), c.units);
        EXPECT_EQ(platform::Utf16ToWide(c.units), c.back);
    }
}

TEST(Unicode, Utf8SequencesOneAtATime) {
    // For a malformed sequence the length is 1 however many bytes look spoiled, so a caller steps
    // one byte and tries again. With valid text it is the length of the sequence alone: c3 a9
    // gives U+00E9 and 2, and the "!" behind it is not counted.
    const struct {
        std::string_view text;
        char32_t code;
        std::size_t length;
    } kCases[] = {
        {"a", U'a', 1},
        {"\xc3\xa9!", 0xE9, 2},
        {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
        {"\xf4\x90\x80\x80", 0xFFFD, 1},  // above U+10FFFF
        {"\xed\xa0\x80", 0xFFFD, 1},      // a surrogate
        {"\xf0\x8f\xbf\xbf", 0xFFFD, 1},  // overlong
        {"\xc0\x80", 0xFFFD, 1},
        {"\xe4\xb8", 0xFFFD, 1},  // cut short
        {"\xe4x\xad", 0xFFFD, 1},
        {"\x80", 0xFFFD, 1},
    };
    for (const auto& c : kCases) {
        const auto sequence = platform::DecodeUtf8At(c.text, 0);
        EXPECT_EQ(sequence.code, c.code) << testing::PrintToString(std::string(c.text));
        EXPECT_EQ(sequence.length, c.length) << testing::PrintToString(std::string(c.text));
    }
    std::string out;
    // The surrogate and the value past U+10FFFF are both written as ef bf bd, so the output stays
    // valid UTF-8. The elements are all spelled as char32_t because the list needs a single type.
    for (const char32_t code : {U'a', char32_t{0xE9}, char32_t{0xD800}, char32_t{0x110000}, char32_t{0x1F600}})
        platform::AppendUtf8(out, code);
    EXPECT_EQ(out, "a\xc3\xa9\xef\xbf\xbd\xef\xbf\xbd\xf0\x9f\x98\x80");
}

}  // namespace

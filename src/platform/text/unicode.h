// Unicode encodings, in one place: the program's wide strings hold code points
// (wchar_t is 32 bits here), the platform speaks UTF-8, and the Windows side of the
// program (the page's strings, the registry) speaks UTF-16 units. Pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

constexpr char32_t kReplacementCharacter = 0xFFFD;

constexpr bool IsSurrogate(char32_t code) { return code >= 0xD800 && code <= 0xDFFF; }
constexpr bool IsHighSurrogate(char32_t code) { return code >= 0xD800 && code <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t code) { return code >= 0xDC00 && code <= 0xDFFF; }
// The character a high and a low surrogate stand for.
constexpr char32_t JoinSurrogates(char32_t high, char32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// One UTF-8 sequence at `pos` (< text.size()): its code point and its length in bytes.
// A malformed, overlong or truncated sequence, or one that encodes a surrogate or a
// value above U+10FFFF, is U+FFFD of length 1.
struct Utf8Sequence {
    char32_t code;
    std::size_t length;
};
Utf8Sequence DecodeUtf8At(std::string_view text, std::size_t pos);

// Appends `code` as UTF-8; a value that is no character (a surrogate, above U+10FFFF) as U+FFFD.
void AppendUtf8(std::string& out, char32_t code);

// Appends `code` as UTF-16 units: above U+FFFF as a pair, above U+10FFFF as U+FFFD;
// a surrogate stays the unit it is.
void AppendUtf16(std::u16string& out, char32_t code);

// UTF-8 to wide; every malformed byte becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view text);

// Wide to UTF-8; a UTF-16 pair that reached us unit by unit is joined, any other unit
// that is no character (a lone surrogate, above U+10FFFF) becomes U+FFFD.
std::string WideToUtf8(std::wstring_view text);

// This platform's bytes of an argument or a file name to wide, read as UTF-8: a byte that
// starts no character becomes the lone surrogate U+DC80-U+DCFF, so that no byte is lost.
std::wstring NativeToWide(std::string_view bytes);

// Back to the exact bytes: U+DC80-U+DCFF become the byte each stands for, the rest UTF-8.
std::string WideToNative(std::wstring_view text);

// Wide to the UTF-16 units the Windows side has (lone surrogates stay units).
std::u16string WideToUtf16(std::wstring_view text);

// UTF-16 units to wide: a valid pair joins into one character, a lone surrogate stays a unit.
std::wstring Utf16ToWide(std::u16string_view units);

}  // namespace platform

/*
 * Converts text between UTF-8, UTF-16 units and wide strings, one code point at a time.
 * DecodeUtf8At does the UTF-8 reading for the string functions, and AppendUtf8 and AppendUtf16 do
 * the encoding. Utf8ToWide and WideToUtf8 replace what is malformed, whereas NativeToWide and
 * WideToNative work as a pair that carries undecodable bytes through a wide string and back.
 */
#include "platform/text/unicode.h"

namespace platform {
namespace {

// Length of the sequence a UTF-8 lead byte starts, 0 when it starts none.
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    // C0 and C1 could start only overlong forms, and F5 and above only values beyond U+10FFFF, so
    // they start nothing.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// An undecodable byte b stands as the lone low surrogate U+DC00 + b.
constexpr char32_t kEscapedByteBase = 0xDC00;

bool IsCharacter(char32_t code) { return !IsSurrogate(code) && code <= 0x10FFFF; }

}  // namespace

Utf8Sequence DecodeUtf8At(std::string_view text, std::size_t pos) {
    // Length 1 makes the caller go on at the very next byte, so a good character after a bad lead
    // byte is still found.
    constexpr Utf8Sequence kMalformed{kReplacementCharacter, 1};
    const auto lead = static_cast<unsigned char>(text[pos]);
    const std::size_t length = SequenceLength(lead);
    if (length == 0 || pos + length > text.size()) return kMalformed;
    // The mask keeps the lead byte's payload: 1F for two bytes, 0F for three, 07 for four. C3 A9
    // gives 3, then 3 * 64 + 29 hex = E9.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[pos + k]);
        if (!IsContinuation(next)) return kMalformed;
        code = (code << 6) | (next & 0x3F);
    }
    // Indexed by length: the least code that needs so many bytes. E0 80 80 decodes to 0, below
    // 0x800, and is refused as overlong.
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || !IsCharacter(code)) return kMalformed;
    return {code, length};
}

void AppendUtf8(std::string& out, char32_t code) {
    if (!IsCharacter(code)) code = kReplacementCharacter;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t code) {
    if (code > 0x10FFFF) code = kReplacementCharacter;
    if (code < 0x10000) {
        out += static_cast<char16_t>(code);
    } else {
        // The 20 bits above 0x10000 are split in halves: U+1F600 leaves F600, which gives D83D and
        // DE00.
        out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    }
}

std::wstring Utf8ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Sequence sequence = DecodeUtf8At(text, i);
        out += static_cast<wchar_t>(sequence.code);
        i += sequence.length;
    }
    return out;
}

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto code = static_cast<char32_t>(text[i]);
        // The bound is checked before the next unit is read, so a high surrogate at the end stays
        // alone and AppendUtf8 replaces it.
        if (IsHighSurrogate(code) && i + 1 < text.size() && IsLowSurrogate(static_cast<char32_t>(text[i + 1]))) {
            code = JoinSurrogates(code, static_cast<char32_t>(text[++i]));
        }
        AppendUtf8(out, code);
    }
    return out;
}

std::wstring NativeToWide(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Sequence sequence = DecodeUtf8At(bytes, i);
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // A genuine U+FFFD in the input is three bytes long, so the length tells it from a
        // failure. The byte FF becomes U+DCFF.
        const bool undecodable = sequence.code == kReplacementCharacter && sequence.length == 1 && byte >= 0x80;
        out += static_cast<wchar_t>(undecodable ? kEscapedByteBase + byte : sequence.code);
        i += sequence.length;
    }
    return out;
}

std::string WideToNative(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
        const auto code = static_cast<char32_t>(c);
        // Only these 128 surrogates stand for bytes; another one goes to AppendUtf8 and comes out
        // as U+FFFD.
        if (code >= kEscapedByteBase + 0x80 && code <= kEscapedByteBase + 0xFF) {
            out += static_cast<char>(code - kEscapedByteBase);
        } else {
            AppendUtf8(out, code);
        }
    }
    return out;
}

std::u16string WideToUtf16(std::wstring_view text) {
    std::u16string units;
    units.reserve(text.size());
    for (const wchar_t c : text) AppendUtf16(units, static_cast<char32_t>(c));
    return units;
}

std::wstring Utf16ToWide(std::u16string_view units) {
    std::wstring out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t code = units[i];
        if (IsHighSurrogate(code) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            code = JoinSurrogates(code, units[++i]);
        }
        out += static_cast<wchar_t>(code);
    }
    return out;
}

}  // namespace platform

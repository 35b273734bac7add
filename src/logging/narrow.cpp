/*
 * Narrows wide text unit by unit; U+00E9, for example, becomes the single byte E9.
 */
#include "logging/narrow.h"

#include "platform/text/unicode.h"

std::string NarrowForLog(std::wstring_view text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (const char16_t unit : platform::WideToUtf16(text)) narrow += unit <= 0xFF ? static_cast<char>(unit) : '?';
    return narrow;
}

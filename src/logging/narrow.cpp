#include "logging/narrow.h"

std::string NarrowForLog(std::wstring_view text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (const wchar_t unit : text) {
        const auto code = static_cast<std::uint32_t>(unit);
        narrow += code <= 0xFF ? static_cast<char>(code) : '?';
    }
    return narrow;
}

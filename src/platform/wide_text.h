// Conversions between the program's wide strings and this platform's UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// UTF-8 to wide; every malformed byte becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view text);

// Wide to UTF-8; a unit that is no character (a lone surrogate, > U+10FFFF) becomes U+FFFD.
std::string WideToUtf8(std::wstring_view text);

}  // namespace platform

// The brand the program is built for, and the short application code derived from it.
#pragma once

#include <string>
#include <string_view>

#include "build_settings.h"

inline constexpr std::string_view BRAND_NAME = BRAND_NAME_NARROW;
inline constexpr std::wstring_view BRAND_NAME_W = BRAND_NAME_WIDE;

// "qlnx" for the brand Quillon, "blnx" for any other.
std::wstring GetAppCode();

// A copy with every unit passed through towupper under the "C" locale (only a to z change).
std::wstring ToUpperCopy(const std::wstring& text);

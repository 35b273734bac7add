// Wide text into a narrow log record, one byte per UTF-16 unit: a unit up to U+00FF becomes
// the byte of the same value, any other unit '?', so a character above U+FFFF (two units)
// becomes "??". Never throws, unlike the stream's own conversion, which
// would lose the whole record on a character it cannot represent.
#pragma once

#include <string>
#include <string_view>

std::string NarrowForLog(std::wstring_view text);

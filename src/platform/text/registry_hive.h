// A registry hive kept in a ".reg" export file (Windows Registry Editor Version 5.00),
// searched for one value while the file is read piece by piece: the search keeps no line
// whole, so what it holds does not grow with the file or with its lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class RegistryValueSearch {
public:
    // Key paths are relative to the hive root ("SOFTWARE\Quillon\Quillon"); key and value
    // names match without regard to case.
    RegistryValueSearch(const std::wstring& keyPath, const std::wstring& valueName);

    // The next bytes of the export (UTF-16LE with a byte-order mark, or UTF-8), cut anywhere.
    void Feed(std::string_view bytes);

    // After the last bytes: the value's data as the registry keeps it (strings as UTF-16LE
    // with their NUL), as the last line that sets it gives it. Lines that cannot be read are
    // skipped. A line longer than kLongestLine units is kept only as its start: a value line
    // that long holds more than any value the program reads, so it leaves no value; a key
    // header that long names no key.
    std::optional<std::vector<std::uint8_t>> Finish();

    static constexpr std::size_t kLongestLine = std::size_t{64} * 1024;

private:
    // One physical line, its line end gone: its start, decoded, and what the joining of
    // continued lines asks of the rest.
    struct PhysicalLine {
        std::wstring start;
        bool cut = false;
        bool namesHexData = false;  // holds "=hex" somewhere
        wchar_t last = 0;           // its last three units
        wchar_t beforeLast = 0;
        wchar_t thirdLast = 0;
    };

    void TakeUtf16Unit(char16_t unit);
    void TakeUnit(char32_t code);
    void EndPhysicalLine();
    void TakeLogicalLine(std::wstring_view line, bool cut);

    std::wstring m_key;
    std::wstring m_name;

    enum class Encoding { Unknown, Utf8, Utf16 } m_encoding = Encoding::Unknown;
    std::string m_pendingBytes;  // the start of the file, or of a character, that Feed cut
    std::optional<char16_t> m_highSurrogate;

    PhysicalLine m_line;
    std::wstring m_logical;  // the continued lines joined so far
    bool m_logicalCut = false;

    bool m_inKey = false;
    std::optional<std::vector<std::uint8_t>> m_value;
};

}  // namespace platform

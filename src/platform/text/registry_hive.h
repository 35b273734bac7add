// A registry hive kept in a ".reg" export file (Windows Registry Editor Version 5.00).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class RegistryHive {
public:
    // Parses the text of an export (UTF-16LE with a byte-order mark, or UTF-8).
    // Lines that cannot be read are skipped.
    static RegistryHive Parse(const std::string& fileBytes);

    // The value's data as the registry keeps it (strings as UTF-16LE with their NUL).
    // Key paths are relative to the hive root ("SOFTWARE\Quillon\Quillon"); key and
    // value names match without regard to case.
    std::optional<std::vector<std::uint8_t>> Value(const std::wstring& keyPath, const std::wstring& valueName) const;

private:
    using Values = std::map<std::wstring, std::vector<std::uint8_t>>;
    std::map<std::wstring, Values> m_keys;
};

}  // namespace platform

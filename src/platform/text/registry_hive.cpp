#include "platform/text/registry_hive.h"

#include <algorithm>
#include <cwctype>
#include <sstream>

#include "platform/text/unicode.h"

namespace platform {
namespace {

constexpr std::wstring_view kHiveRoot = L"HKEY_LOCAL_MACHINE";

std::wstring FoldCase(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return text;
}

// Calls `take` with each physical line of the export, decoded, without its line end. The text
// is decoded one line at a time, so a large file costs no more than its own bytes.
template <typename Take>
void ForEachPhysicalLine(const std::string& bytes, Take take) {
    const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
        std::u16string line;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const auto unit = static_cast<char16_t>(byte(i) | (byte(i + 1) << 8));
            if (unit == u'\n') {
                take(Utf16ToWide(line));
                line.clear();
            } else {
                line += unit;
            }
        }
        if (!line.empty()) take(Utf16ToWide(line));
        return;
    }
    std::string_view utf8(bytes);
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
    while (!utf8.empty()) {
        const std::size_t end = std::min(utf8.find('\n'), utf8.size());
        take(Utf8ToWide(utf8.substr(0, end)));
        utf8.remove_prefix(std::min(end + 1, utf8.size()));
    }
}

// Calls `take` with each logical line: physical lines joined where a hex list continues
// with a trailing backslash.
template <typename Take>
void ForEachLogicalLine(const std::string& bytes, Take take) {
    std::wstring current;
    ForEachPhysicalLine(bytes, [&](std::wstring line) {
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        if (!current.empty()) {
            const auto first = line.find_first_not_of(L" \t");
            line = first == std::wstring::npos ? L"" : line.substr(first);
        }
        const bool hexList = !current.empty() || line.find(L"=hex") != std::wstring::npos;
        if (hexList && !line.empty() && line.back() == L'\\') {
            current += line.substr(0, line.size() - 1);
            return;
        }
        take(current + line);
        current.clear();
    });
    if (!current.empty()) take(current);
}

// Reads a quoted text with \\ and \" escapes from pos (at the opening quote).
std::optional<std::wstring> ReadQuoted(const std::wstring& line, std::size_t& pos) {
    if (pos >= line.size() || line[pos] != L'"') return std::nullopt;
    std::wstring out;
    for (++pos; pos < line.size(); ++pos) {
        const wchar_t c = line[pos];
        if (c == L'\\' && pos + 1 < line.size()) {
            out += line[++pos];
        } else if (c == L'"') {
            ++pos;
            return out;
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

// A string value's data: UTF-16LE with its NUL.
std::vector<std::uint8_t> StringData(const std::wstring& text) {
    std::vector<std::uint8_t> data;
    for (const char16_t unit : WideToUtf16(text) + u'\0') {
        data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return data;
}

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

std::optional<std::vector<std::uint8_t>> DwordData(std::wstring_view digits) {
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (const wchar_t c : digits) {
        const int digit = HexDigit(c);
        if (digit < 0) return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                     static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::optional<std::vector<std::uint8_t>> HexListData(std::wstring_view list) {
    std::vector<std::uint8_t> data;
    std::wstring item;
    std::wistringstream in{std::wstring(list)};
    while (std::getline(in, item, L',')) {
        const auto first = item.find_first_not_of(L" \t");
        const auto last = item.find_last_not_of(L" \t");
        if (first == std::wstring::npos) return std::nullopt;
        item = item.substr(first, last - first + 1);
        if (item.size() > 2) return std::nullopt;
        int value = 0;
        for (const wchar_t c : item) {
            const int digit = HexDigit(c);
            if (digit < 0) return std::nullopt;
            value = value * 16 + digit;
        }
        data.push_back(static_cast<std::uint8_t>(value));
    }
    return data;
}

std::optional<std::vector<std::uint8_t>> ValueData(std::wstring_view text) {
    if (!text.empty() && text.front() == L'"') {
        std::wstring line(text);
        std::size_t pos = 0;
        auto value = ReadQuoted(line, pos);
        if (!value || line.find_first_not_of(L" \t", pos) != std::wstring::npos) return std::nullopt;
        return StringData(*value);
    }
    if (text.starts_with(L"dword:")) return DwordData(text.substr(6));
    if (text.starts_with(L"hex:")) return HexListData(text.substr(4));
    if (text.starts_with(L"hex(")) {
        const auto close = text.find(L"):");
        if (close == std::wstring_view::npos) return std::nullopt;
        return HexListData(text.substr(close + 2));
    }
    return std::nullopt;
}

// "[HKEY_LOCAL_MACHINE\SOFTWARE\X]" -> "SOFTWARE\X"; nullopt for other hives and for deletions.
std::optional<std::wstring> KeyOfHeader(const std::wstring& line) {
    const auto close = line.rfind(L']');
    if (close == std::wstring::npos || line.find_first_not_of(L" \t", close + 1) != std::wstring::npos) {
        return std::nullopt;
    }
    const std::wstring path = FoldCase(line.substr(1, close - 1));
    if (!path.starts_with(kHiveRoot)) return std::nullopt;
    if (path.size() == kHiveRoot.size()) return std::wstring();
    if (path[kHiveRoot.size()] != L'\\') return std::nullopt;
    return path.substr(kHiveRoot.size() + 1);
}

}  // namespace

RegistryHive RegistryHive::Parse(const std::string& fileBytes) {
    RegistryHive hive;
    Values* currentKey = nullptr;
    ForEachLogicalLine(fileBytes, [&](const std::wstring& raw) {
        const auto first = raw.find_first_not_of(L" \t");
        if (first == std::wstring::npos || raw[first] == L';') return;
        const std::wstring line = raw.substr(first);
        if (line.front() == L'[') {
            const auto key = KeyOfHeader(line);
            currentKey = key ? &hive.m_keys[*key] : nullptr;
            return;
        }
        if (!currentKey) return;
        std::size_t pos = 0;
        std::optional<std::wstring> name;
        if (line.front() == L'@') {
            name = std::wstring();
            pos = 1;
        } else {
            name = ReadQuoted(line, pos);
        }
        if (!name || pos >= line.size() || line[pos] != L'=') return;
        if (auto data = ValueData(std::wstring_view(line).substr(pos + 1))) {
            (*currentKey)[FoldCase(*name)] = std::move(*data);
        }
    });
    return hive;
}

std::optional<std::vector<std::uint8_t>> RegistryHive::Value(const std::wstring& keyPath,
                                                             const std::wstring& valueName) const {
    const auto key = m_keys.find(FoldCase(keyPath));
    if (key == m_keys.end()) return std::nullopt;
    const auto value = key->second.find(FoldCase(valueName));
    if (value == key->second.end()) return std::nullopt;
    return value->second;
}

}  // namespace platform

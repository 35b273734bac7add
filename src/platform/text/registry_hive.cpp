/*
 * Finds one value of one key in a registry export, in a single pass over its bytes. Feed settles
 * the encoding and decodes characters, TakeUnit gathers them into a physical line, EndPhysicalLine
 * joins continued lines, and TakeLogicalLine follows the current key and parses a matching value.
 * What a cut leaves unfinished waits in members for the next call, so the pieces must come in file
 * order, with Finish after the last one.
 */
#include "platform/text/registry_hive.h"

#include <algorithm>
#include <cwctype>
#include <sstream>
#include <utility>

#include "platform/text/unicode.h"

namespace platform {
namespace {

constexpr std::wstring_view kHiveRoot = L"HKEY_LOCAL_MACHINE";

// Serves comparison only: the names searched for and the names read both pass through here.
// towupper follows the C locale in force, so which letters beyond ASCII fold depends on it.
std::wstring FoldCase(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return text;
}

// Reads a quoted text with \\ and \" escapes from pos (at the opening quote).
std::optional<std::wstring> ReadQuoted(const std::wstring& line, std::size_t& pos) {
    if (pos >= line.size() || line[pos] != L'"') return std::nullopt;
    std::wstring out;
    for (++pos; pos < line.size(); ++pos) {
        const wchar_t c = line[pos];
        // The unit after a backslash is taken as it is, so an escaped quote does not end the text.
        // A backslash in last place has nothing to escape and is kept, but the text then lacks its
        // closing quote and is refused.
        if (c == L'\\' && pos + 1 < line.size()) {
            out += line[++pos];
        } else if (c == L'"') {
            // pos ends just past the closing quote, where the callers go on to check what follows.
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
    // The low byte goes first: "A" gives 41 00 00 00, the last two being the NUL.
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
    // Eight digits fill 32 bits exactly, so the shift below cannot push a digit out. Fewer are
    // accepted: "1f" gives the bytes 1f 00 00 00.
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
    // An empty list gives empty data, and a comma at the very end adds no item, but a blank item
    // between two commas refuses the whole list.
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
    // The text starts right after the equals sign and its first units choose the form, so a blank
    // there matches none. The type number in "hex(2):41,00" is passed over; the result is just the
    // bytes 41 00.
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
    // The last bracket closes the header, so a key name may itself hold one. Only blanks may
    // follow it.
    const auto close = line.rfind(L']');
    if (close == std::wstring::npos || line.find_first_not_of(L" \t", close + 1) != std::wstring::npos) {
        return std::nullopt;
    }
    // The caller passes a line that starts with "[", which is dropped here. A deletion has "-"
    // next and so fails the root test below.
    const std::wstring path = FoldCase(line.substr(1, close - 1));
    if (!path.starts_with(kHiveRoot)) return std::nullopt;
    if (path.size() == kHiveRoot.size()) return std::wstring();
    // Without this test a longer name that merely begins with the root's name would pass for it.
    if (path[kHiveRoot.size()] != L'\\') return std::nullopt;
    return path.substr(kHiveRoot.size() + 1);
}

// How many bytes the UTF-8 sequence that starts with this byte claims.
std::size_t Utf8Length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    // A stray continuation byte claims only itself, so Feed decodes it at once instead of waiting
    // for more.
    return 1;
}

}  // namespace

RegistryValueSearch::RegistryValueSearch(const std::wstring& keyPath, const std::wstring& valueName)
    : m_key(FoldCase(keyPath)), m_name(FoldCase(valueName)) {}

void RegistryValueSearch::Feed(std::string_view bytes) {
    std::string joined;
    // Bytes left by the last call go in front of the new ones. From here on the view may point
    // into joined, which therefore lives as long as the function.
    if (!m_pendingBytes.empty()) {
        joined = std::exchange(m_pendingBytes, {}) + std::string(bytes);
        bytes = joined;
    }
    if (m_encoding == Encoding::Unknown) {
        // Three bytes are needed to recognise the UTF-8 mark. Until they are there nothing is
        // decoded, and Finish decides for a file that ends sooner.
        if (bytes.size() < 3) {
            m_pendingBytes = bytes;
            return;
        }
        if (bytes.substr(0, 2) == "\xFF\xFE") {
            m_encoding = Encoding::Utf16;
            bytes.remove_prefix(2);
        } else {
            m_encoding = Encoding::Utf8;
            if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
        }
    }
    if (m_encoding == Encoding::Utf16) {
        std::size_t i = 0;
        // Units are read low byte first. An odd byte at the end waits: 41 00 42 gives "A" and
        // keeps 42.
        for (; i + 1 < bytes.size(); i += 2) {
            TakeUtf16Unit(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        }
        m_pendingBytes = bytes.substr(i);
        return;
    }
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            TakeUnit(lead);
            ++i;
            continue;
        }
        // Decoding now would turn a merely cut character into U+FFFD. With C3 at the end of one
        // piece and A9 at the start of the next, waiting gives U+00E9.
        if (i + Utf8Length(lead) > bytes.size()) break;  // the rest comes with the next bytes
        const Utf8Sequence sequence = DecodeUtf8At(bytes, i);
        TakeUnit(sequence.code);
        i += sequence.length;
    }
    m_pendingBytes = bytes.substr(i);
}

std::optional<std::vector<std::uint8_t>> RegistryValueSearch::Finish() {
    // The order of the steps here follows the decoding: pending bytes, then a held surrogate, then
    // the open physical line, then the joined one, since each may add to the next. The encoding
    // must be set before Feed is called, or Feed would put these few bytes aside again.
    if (m_encoding == Encoding::Unknown) {
        const std::string start = std::exchange(m_pendingBytes, {});
        m_encoding = start.substr(0, 2) == "\xFF\xFE" ? Encoding::Utf16 : Encoding::Utf8;
        Feed(start.substr(m_encoding == Encoding::Utf16 ? 2 : 0));
    }
    if (m_encoding == Encoding::Utf8) {
        const std::string rest = std::exchange(m_pendingBytes, {});
        for (std::size_t i = 0; i < rest.size();) {  // sequences cut by the file's end
            const Utf8Sequence sequence = DecodeUtf8At(rest, i);
            TakeUnit(sequence.code);
            i += sequence.length;
        }
    }
    if (m_highSurrogate) TakeUnit(*std::exchange(m_highSurrogate, std::nullopt));
    // The last line may lack a line feed, and the list below may end in a backslash with no line
    // after it; both still count.
    if (!m_line.start.empty() || m_line.cut) EndPhysicalLine();
    if (!m_logical.empty()) TakeLogicalLine(m_logical, m_logicalCut);
    return m_value;
}

// A valid pair joins into one character; a lone surrogate stays a unit.
void RegistryValueSearch::TakeUtf16Unit(char16_t unit) {
    // The held unit is taken out first and the new one is then examined afresh: D83D D83D DE00
    // gives a lone D83D followed by U+1F600.
    if (m_highSurrogate) {
        const char32_t high = *std::exchange(m_highSurrogate, std::nullopt);
        if (IsLowSurrogate(unit)) {
            TakeUnit(JoinSurrogates(high, unit));
            return;
        }
        TakeUnit(high);
    }
    if (IsHighSurrogate(unit)) {
        m_highSurrogate = unit;
        return;
    }
    TakeUnit(unit);
}

void RegistryValueSearch::TakeUnit(char32_t code) {
    const auto unit = static_cast<wchar_t>(code);
    if (unit == L'\n') {
        EndPhysicalLine();
        return;
    }
    PhysicalLine& line = m_line;
    if (line.start.size() < kLongestLine) {
        line.start += unit;
    } else {
        line.cut = true;
    }
    // The test runs before the window of three units moves on, with the current unit as the "x".
    // It does not look at the stored start, so it also works beyond the length limit.
    if (unit == L'x' && line.last == L'e' && line.beforeLast == L'h' && line.thirdLast == L'=') {
        line.namesHexData = true;
    }
    line.thirdLast = line.beforeLast;
    line.beforeLast = line.last;
    line.last = unit;
}

void RegistryValueSearch::EndPhysicalLine() {
    PhysicalLine& line = m_line;
    // Its end, without the CR of a CR LF line end.
    wchar_t last = line.last;
    if (last == L'\r') {
        last = line.beforeLast;
        // In a cut line the CR was not stored, and removing a unit would take one of the text.
        if (!line.cut) line.start.pop_back();
    }
    std::wstring_view text = line.start;
    // A non-empty m_logical is itself the sign that a list is open. Leading blanks of a following
    // line are dropped, so "=hex:01,\" and "  02" join as "=hex:01,02".
    const bool continuing = !m_logical.empty();
    if (continuing) {
        const auto first = text.find_first_not_of(L" \t");
        text = first == std::wstring_view::npos ? std::wstring_view() : text.substr(first);
    }
    // A hex list goes on in the next line after a trailing backslash.
    const bool continues = (continuing || line.namesHexData) && (!text.empty() || line.cut) && last == L'\\';
    // Only a line kept whole has the backslash as its last stored unit.
    if (continues && !line.cut) text.remove_suffix(1);
    if (continues || continuing) {
        // The joined text obeys the same limit as a single line. What does not fit is dropped and
        // marks the whole logical line as cut, and the mark stays until that line is taken.
        const std::size_t room = kLongestLine - std::min(kLongestLine, m_logical.size());
        m_logical.append(text.substr(0, room));
        m_logicalCut = m_logicalCut || line.cut || text.size() > room;
        if (!continues) {
            TakeLogicalLine(m_logical, m_logicalCut);
            m_logical.clear();
            m_logicalCut = false;
        }
    } else {
        TakeLogicalLine(text, line.cut);
    }
    line.start.clear();  // keeps its room for the next line
    line.cut = line.namesHexData = false;
    line.last = line.beforeLast = line.thirdLast = 0;
}

void RegistryValueSearch::TakeLogicalLine(std::wstring_view raw, bool cut) {
    const auto first = raw.find_first_not_of(L" \t");
    if (first == std::wstring_view::npos || raw[first] == L';') return;
    if (raw[first] == L'[') {
        // A header that is cut or names another key clears m_inKey, so the values below it are not
        // credited to the key before it.
        const auto key = cut ? std::nullopt : KeyOfHeader(std::wstring(raw.substr(first)));
        m_inKey = key && *key == m_key;
        return;
    }
    if (!m_inKey) return;
    const std::wstring line(raw.substr(first));
    std::size_t pos = 0;
    std::optional<std::wstring> name;
    // The key's default value is written as "@" and matches an empty value name.
    if (line.front() == L'@') {
        name = std::wstring();
        pos = 1;
    } else {
        name = ReadQuoted(line, pos);
    }
    if (!name || pos >= line.size() || line[pos] != L'=' || FoldCase(*name) != m_name) return;
    // A cut line discards what an earlier line set, while a line whose data cannot be parsed
    // leaves the earlier value in place.
    if (cut) {
        m_value.reset();  // more than any value that is read
    } else if (auto data = ValueData(std::wstring_view(line).substr(pos + 1))) {
        m_value = std::move(data);
    }
}

}  // namespace platform

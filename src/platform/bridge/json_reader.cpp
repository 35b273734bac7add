/*
 * Reads a UTF-8 text that holds one JSON value into a Json tree by recursive descent. ReadValue
 * looks at one character and hands over to the method for that kind; arrays and objects call back
 * into it one level deeper. The methods share one position, which a success leaves just behind
 * what was read. A failure gives nothing all the way up and ends the whole read.
 */
#include "platform/bridge/json_reader.h"

#include <charconv>

#include "platform/text/unicode.h"

namespace platform::json {
namespace {

class JsonReader {
public:
    explicit JsonReader(std::string_view text) : m_text(text) {}

    std::optional<Json> ReadDocument() {
        auto value = ReadValue(0);
        SkipBlanks();
        // Text left behind the value fails the whole document: 1 2 stops at the 2 and gives
        // nothing.
        if (!value || m_pos != m_text.size()) return std::nullopt;
        return value;
    }

private:
    std::optional<Json> ReadValue(int depth) {
        // The outermost value has depth 0, so nine nested empty arrays still read and a tenth
        // gives nothing. This also bounds the recursion.
        if (depth > kMaxDepth) return std::nullopt;
        SkipBlanks();
        if (m_pos >= m_text.size()) return std::nullopt;
        switch (m_text[m_pos]) {
            case '{': return ReadObject(depth);
            case '[': return ReadArray(depth);
            case '"': {
                auto text = ReadString();
                if (!text) return std::nullopt;
                return Json{std::move(*text)};
            }
            case 't': return ReadWord("true", Json{true});
            case 'f': return ReadWord("false", Json{false});
            case 'n': return ReadWord("null", Json{nullptr});
            // Characters that start no value come here too. In [1,] the bracket after the comma
            // reaches ReadNumber, which finds no number character and refuses.
            default: return ReadNumber();
        }
    }

    std::optional<Json> ReadWord(std::string_view word, Json value) {
        // substr shortens at the end of the text, so a cut-off tru compares unequal instead of
        // reading past the end.
        if (m_text.substr(m_pos, word.size()) != word) return std::nullopt;
        m_pos += word.size();
        return value;
    }

    std::optional<Json> ReadNumber() {
        const std::size_t start = m_pos;
        // Takes the whole run of number characters and leaves the judgement to from_chars. For 1-2
        // it stops at the minus sign, so end is not last and the number is refused; 1e999 does not
        // fit a double and comes back as an error.
        while (m_pos < m_text.size() &&
               std::string_view("+-0123456789.eE").find(m_text[m_pos]) != std::string_view::npos)
            ++m_pos;
        if (start == m_pos) return std::nullopt;
        double number = 0;
        const char* first = m_text.data() + start;
        const char* last = m_text.data() + m_pos;
        auto [end, error] = std::from_chars(first, last, number);
        if (error != std::errc() || end != last) return std::nullopt;
        return Json{number};
    }

    std::optional<Json> ReadArray(int depth) {
        auto array = std::make_shared<JsonArray>();
        ++m_pos;
        SkipBlanks();
        if (Take(']')) return Json{array};
        for (;;) {
            auto item = ReadValue(depth + 1);
            if (!item) return std::nullopt;
            array->push_back(std::move(*item));
            SkipBlanks();
            if (Take(']')) return Json{array};
            if (!Take(',')) return std::nullopt;
        }
    }

    std::optional<Json> ReadObject(int depth) {
        auto object = std::make_shared<JsonObject>();
        ++m_pos;
        SkipBlanks();
        if (Take('}')) return Json{object};
        for (;;) {
            SkipBlanks();
            // A key must follow the opening brace or a comma, so {"a":1,} is refused here.
            if (m_pos >= m_text.size() || m_text[m_pos] != '"') return std::nullopt;
            auto key = ReadString();
            SkipBlanks();
            if (!key || !Take(':')) return std::nullopt;
            auto item = ReadValue(depth + 1);
            if (!item) return std::nullopt;
            // Different keys can become equal once narrowed. The assignment below overwrites, so
            // the last value of a repeated key stays.
            std::string narrowKey;
            for (wchar_t c : *key) narrowKey.push_back(c < 0x80 ? static_cast<char>(c) : '?');
            (*object)[narrowKey] = std::move(*item);
            SkipBlanks();
            if (Take('}')) return Json{object};
            if (!Take(',')) return std::nullopt;
        }
    }

    // A JSON string as code points; \u escapes are UTF-16 units, a valid pair joins
    // into one code point and a lone surrogate stays as its unit.
    std::optional<std::wstring> ReadString() {
        ++m_pos;
        std::wstring out;
        while (m_pos < m_text.size()) {
            const auto c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '"') {
                ++m_pos;
                return out;
            }
            // A raw control character, such as a line feed inside the quotes, refuses the string;
            // it has to come as an escape.
            if (c < 0x20) return std::nullopt;
            if (c == '\\') {
                if (!ReadEscape(out)) return std::nullopt;
                continue;
            }
            out.push_back(static_cast<wchar_t>(ReadUtf8()));
        }
        return std::nullopt;
    }

    bool ReadEscape(std::wstring& out) {
        if (++m_pos >= m_text.size()) return false;
        const char e = m_text[m_pos++];
        switch (e) {
            case '"': out.push_back(L'"'); return true;
            case '\\': out.push_back(L'\\'); return true;
            case '/': out.push_back(L'/'); return true;
            case 'b': out.push_back(L'\b'); return true;
            case 'f': out.push_back(L'\f'); return true;
            case 'n': out.push_back(L'\n'); return true;
            case 'r': out.push_back(L'\r'); return true;
            case 't': out.push_back(L'\t'); return true;
            case 'u': break;
            default: return false;
        }
        auto unit = ReadHex4();
        if (!unit) return false;
        if (IsHighSurrogate(*unit) && m_text.substr(m_pos, 2) == "\\u") {
            const std::size_t save = m_pos;
            m_pos += 2;
            auto low = ReadHex4();
            if (low && IsLowSurrogate(*low)) {
                out.push_back(static_cast<wchar_t>(JoinSurrogates(*unit, *low)));
                return true;
            }
            m_pos = save;
        }
        out.push_back(static_cast<wchar_t>(*unit));
        return true;
    }

    std::optional<char32_t> ReadHex4() {
        if (m_pos + 4 > m_text.size()) return std::nullopt;
        std::uint32_t value = 0;
        const auto [end, error] = std::from_chars(m_text.data() + m_pos, m_text.data() + m_pos + 4, value, 16);
        // from_chars stops at the first character that is no hex digit, so 12G4 is refused instead
        // of passing as 0x12.
        if (error != std::errc() || end != m_text.data() + m_pos + 4) return std::nullopt;
        m_pos += 4;
        return value;
    }

    char32_t ReadUtf8() {
        const Utf8Sequence sequence = DecodeUtf8At(m_text, m_pos);
        // The loop in ReadString moves on by this length, so it must be at least one.
        m_pos += sequence.length;
        return sequence.code;
    }

    void SkipBlanks() {
        while (m_pos < m_text.size() && std::string_view(" \t\r\n").find(m_text[m_pos]) != std::string_view::npos)
            ++m_pos;
    }

    bool Take(char c) {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    // A view, not a copy: the text must outlive the reader. The Json tree owns its strings.
    std::string_view m_text;
    std::size_t m_pos = 0;
};

}  // namespace

std::optional<Json> ReadJson(std::string_view text) { return JsonReader(text).ReadDocument(); }

}  // namespace platform::json

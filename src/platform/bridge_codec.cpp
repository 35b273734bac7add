/*
 * Reads a posted JSON call, runs it on an IDispatch object and writes the JSON answer; it also
 * builds JavaScript source for calls into the page. Answer parses the body with JsonReader, tells
 * a name lookup from an invocation by its fields, turns tagged arguments into Variants with
 * ToVariant and writes the outcome with TaggedResult and Reply. A call of the wrong form gets a
 * Refusal before the object is touched, while a failure of the object itself comes back as its hr.
 */
#include "platform/bridge_codec.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <variant>

namespace platform::bridge {
namespace {

// ---- a small JSON reader: enough for the call form, strict about the rest -------

struct Json;
using JsonArray = std::vector<Json>;
using JsonObject = std::map<std::string, Json>;

// Arrays and objects sit behind shared_ptr because Json is still incomplete here; a copied Json
// shares them with the first.
struct Json {
    std::variant<std::nullptr_t, bool, double, std::wstring, std::shared_ptr<JsonArray>,
                 std::shared_ptr<JsonObject>>
        value;
};

// Recursive descent over one shared position. Each Read method starts at the first character of
// its piece and leaves the position behind it. After a failure the position means nothing, so a
// reader serves one text.
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : m_text(text) {}

    std::optional<Json> ReadDocument() {
        auto value = ReadValue(0);
        SkipBlanks();
        if (!value || m_pos != m_text.size()) return std::nullopt;
        return value;
    }

private:
    static constexpr int kMaxDepth = 8;

    std::optional<Json> ReadValue(int depth) {
        // A well-formed call needs depth 3: the object is 0, its argument list 1, a tagged pair 2
        // and the pair's value 3. The limit keeps a body full of opening brackets from using up
        // the stack.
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
            default: return ReadNumber();
        }
    }

    std::optional<Json> ReadWord(std::string_view word, Json value) {
        if (m_text.substr(m_pos, word.size()) != word) return std::nullopt;
        m_pos += word.size();
        return value;
    }

    std::optional<Json> ReadNumber() {
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && std::string_view("+-0123456789.eE").find(m_text[m_pos]) != std::string_view::npos)
            ++m_pos;
        // Reached with an empty run when the character starts no JSON value, such as a stray
        // closing bracket.
        if (start == m_pos) return std::nullopt;
        double number = 0;
        const char* first = m_text.data() + start;
        const char* last = m_text.data() + m_pos;
        auto [end, error] = std::from_chars(first, last, number);
        // Both tests are needed: 1.2.3 parses as 1.2 with end short of last, and 1e999 reports a
        // range error.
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
            // The closing bracket is taken after an item but not after a comma, so [1,2] reads and
            // [1,] does not.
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
            if (m_pos >= m_text.size() || m_text[m_pos] != '"') return std::nullopt;
            auto key = ReadString();
            SkipBlanks();
            if (!key || !Take(':')) return std::nullopt;
            auto item = ReadValue(depth + 1);
            if (!item) return std::nullopt;
            // The field names of a call are ASCII, so a wider character may become ? without
            // matching one of them. A repeated key keeps its last value.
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
            if (c < 0x20) return std::nullopt;
            if (c == '\\') {
                if (!ReadEscape(out)) return std::nullopt;
                continue;
            }
            // One code point fills one wchar_t, which takes a 32-bit wchar_t for those above
            // U+FFFF.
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
        if (*unit >= 0xD800 && *unit <= 0xDBFF && m_text.substr(m_pos, 2) == "\\u") {
            const std::size_t save = m_pos;
            m_pos += 2;
            auto low = ReadHex4();
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                // Each half carries ten bits: D83D gives 0x3D, shifted to 0xF400, and DE00 gives
                // 0x200; with 0x10000 the sum is 0x1F600.
                out.push_back(static_cast<wchar_t>(0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00)));
                return true;
            }
            // Going back lets ReadString take the second escape as a character of its own, or
            // refuse it if its digits are bad.
            m_pos = save;
        }
        out.push_back(static_cast<wchar_t>(*unit));
        return true;
    }

    std::optional<std::uint32_t> ReadHex4() {
        if (m_pos + 4 > m_text.size()) return std::nullopt;
        std::uint32_t value = 0;
        auto [end, error] = std::from_chars(m_text.data() + m_pos, m_text.data() + m_pos + 4, value, 16);
        // All four characters must be hex digits, and the position moves only then, so the caller
        // can still go back.
        if (error != std::errc() || end != m_text.data() + m_pos + 4) return std::nullopt;
        m_pos += 4;
        return value;
    }

    // One UTF-8 sequence; a malformed one becomes U+FFFD and consumes one byte.
    std::uint32_t ReadUtf8() {
        const auto lead = static_cast<unsigned char>(m_text[m_pos]);
        // The lead byte gives the length. 0x80 to 0xC1 give 0: continuation bytes start no
        // sequence, and C0 and C1 could start only overlong forms. Leads above 0xF4 come out as 3
        // and are turned away by the next test, which also keeps the loop below inside the text.
        int length = lead < 0x80 ? 1 : lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        if (length == 0 || lead > 0xF4 || m_pos + length > m_text.size()) {
            ++m_pos;
            return 0xFFFD;
        }
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four.
        std::uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(m_text[m_pos + k]);
            if ((next & 0xC0) != 0x80) {
                ++m_pos;
                return 0xFFFD;
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            ++m_pos;
            return 0xFFFD;
        }
        m_pos += length;
        return cp;
    }

    void SkipBlanks() {
        while (m_pos < m_text.size() && std::string_view(" \t\r\n").find(m_text[m_pos]) != std::string_view::npos) ++m_pos;
    }

    bool Take(char c) {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

template <typename T>
const T* As(const Json& json) {
    return std::get_if<T>(&json.value);
}

// The pointer leads into the map, so it holds as long as the parsed document does.
const Json* Field(const JsonObject& object, const std::string& name) {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &it->second;
}

// The three texts must match exactly; a string such as "12" is not read as a number.
std::optional<double> NumberOf(const Json& json) {
    if (const double* number = As<double>(json)) return *number;
    if (const std::wstring* text = As<std::wstring>(json)) {
        if (*text == L"NaN") return std::numeric_limits<double>::quiet_NaN();
        if (*text == L"Infinity") return std::numeric_limits<double>::infinity();
        if (*text == L"-Infinity") return -std::numeric_limits<double>::infinity();
    }
    return std::nullopt;
}

std::optional<Variant> ToVariant(const Json& json) {
    const auto* pair = As<std::shared_ptr<JsonArray>>(json);
    // The size is checked before element 0 is read as the tag, so an empty array is refused here.
    if (pair == nullptr || (*pair)->empty() || (*pair)->size() > 2) return std::nullopt;
    const std::wstring* tag = As<std::wstring>((**pair)[0]);
    if (tag == nullptr || tag->size() != 1) return std::nullopt;
    const Json* value = (*pair)->size() == 2 ? &(**pair)[1] : nullptr;
    switch ((*tag)[0]) {
        // These tags stand alone: ["u"] is accepted and ["u",1] is refused.
        case L'u': return value ? std::nullopt : std::optional<Variant>(Variant{});
        case L'n': return value ? std::nullopt : std::optional<Variant>(Variant::Null());
        case L'b': {
            const bool* flag = value ? As<bool>(*value) : nullptr;
            if (flag == nullptr) return std::nullopt;
            return Variant::Boolean(*flag);
        }
        case L's': {
            const std::wstring* text = value ? As<std::wstring>(*value) : nullptr;
            if (text == nullptr) return std::nullopt;
            return Variant::String(*text);
        }
        case L'i': {
            const double* number = value ? As<double>(*value) : nullptr;
            // The range is tested before the cast, because converting a double outside the 32-bit
            // range is undefined. 782 passes; 1.5 and 2147483648 are refused.
            if (number == nullptr || *number != std::trunc(*number) || *number < INT32_MIN || *number > INT32_MAX)
                return std::nullopt;
            return Variant::I4(static_cast<std::int32_t>(*number));
        }
        case L'r': {
            auto number = value ? NumberOf(*value) : std::nullopt;
            if (!number) return std::nullopt;
            return Variant::R8(*number);
        }
        default: return std::nullopt;
    }
}

// value is pasted in as it is, so it must already be JSON: hr 0, field id and value 100000 give
// {"hr":0,"id":100000}. With an hr other than S_OK, even another success code, the field is left
// out.
std::string Reply(HRESULT hr, const std::string& field, const std::string& value) {
    std::string out = "{\"hr\":" + std::to_string(hr);
    if (hr == S_OK) out += ",\"" + field + "\":" + value;
    return out + "}";
}

// why goes in unescaped, so it must hold no quote or backslash.
std::string Refusal(const char* why) { return std::string("{\"error\":\"") + why + "\"}"; }

std::string TaggedResult(const Variant& value) {
    switch (value.vt) {
        case VT_NULL: return "[\"n\"]";
        case VT_I4: return "[\"i\"," + std::to_string(value.lVal) + "]";
        case VT_R8: {
            // JSON has no form for these numbers, so they go as text, which the page script's
            // decode turns back with Number.
            if (std::isnan(value.dblVal)) return "[\"r\",\"NaN\"]";
            if (std::isinf(value.dblVal)) return value.dblVal > 0 ? "[\"r\",\"Infinity\"]" : "[\"r\",\"-Infinity\"]";
            char buffer[32];
            // Writes the shortest text that reads back as the same double. That takes at most 24
            // characters, so the buffer is large enough.
            auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value.dblVal);
            return "[\"r\"," + std::string(buffer, error == std::errc() ? end : buffer) + "]";
        }
        case VT_BSTR: return "[\"s\"," + QuoteJson(value.bstrVal.value_or(std::wstring())) + "]";
        case VT_BOOL: return value.boolVal ? "[\"b\",true]" : "[\"b\",false]";
        default: return "[\"u\"]";
    }
}

// Expects a code point up to 0x10FFFF that is no surrogate, which QuoteJson sees to. U+20AC takes
// the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::string QuoteJson(const std::wstring& text) {
    std::string out = "\"";
    for (wchar_t c : text) {
        const auto cp = static_cast<std::uint32_t>(c);
        if (cp == '"' || cp == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x20 || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0x2028 || cp == 0x2029) {
            // Surrogates have no UTF-8 form. U+2028 and U+2029 may stand raw in JSON, but older
            // JavaScript engines end a line there, and this text also serves as script source. Six
            // characters and the closing null fit the buffer.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(cp));
            out += escape;
        } else {
            AppendUtf8(out, cp > 0x10FFFF ? 0xFFFD : cp);
        }
    }
    return out + "\"";
}

std::string ToScriptLiteral(const Variant& value) {
    switch (value.vt) {
        case VT_NULL: return "null";
        case VT_I4: return std::to_string(value.lVal);
        case VT_R8: {
            // This is JavaScript and not JSON, so NaN and Infinity can be written as plain names,
            // without the quotes TaggedResult needs.
            if (std::isnan(value.dblVal)) return "NaN";
            if (std::isinf(value.dblVal)) return value.dblVal > 0 ? "Infinity" : "-Infinity";
            char buffer[32];
            auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value.dblVal);
            return error == std::errc() ? std::string(buffer, end) : "NaN";
        }
        case VT_BSTR: return QuoteJson(value.bstrVal.value_or(std::wstring()));
        case VT_BOOL: return value.boolVal ? "true" : "false";
        default: return "undefined";
    }
}

std::string Answer(IDispatch& external, std::string_view body) {
    const auto document = JsonReader(body).ReadDocument();
    const auto* objectPtr = document ? As<std::shared_ptr<JsonObject>>(*document) : nullptr;
    if (objectPtr == nullptr) return Refusal("malformed call");
    const JsonObject& call = **objectPtr;

    if (const Json* name = Field(call, "n")) {
        const std::wstring* text = As<std::wstring>(*name);
        // The size test refuses a call that mixes both forms, such as {"n":"Show","d":1}.
        if (text == nullptr || call.size() != 1) return Refusal("malformed name lookup");
        DISPID id = 0;
        const HRESULT hr = external.GetIDsOfNames(IID_NULL, text, 1, LOCALE_SYSTEM_DEFAULT, &id);
        // id starts at 0, so it has a value even if the lookup fails; Reply then leaves it out.
        return Reply(hr, "id", std::to_string(id));
    }

    const Json* dispid = Field(call, "d");
    const Json* args = Field(call, "a");
    // A missing field or one of the wrong kind becomes a null pointer here, so the one test below
    // catches both.
    const double* id = dispid ? As<double>(*dispid) : nullptr;
    const auto* list = args ? As<std::shared_ptr<JsonArray>>(*args) : nullptr;
    if (id == nullptr || list == nullptr || call.size() != 2 || *id != std::trunc(*id) || *id < INT32_MIN ||
        *id > INT32_MAX)
        return Refusal("malformed call");

    // IDispatch takes its arguments last first, so the list is walked backwards: for 782 and "x",
    // element 0 is "x" and element 1 is 782.
    std::vector<Variant> reversed;
    reversed.reserve((*list)->size());
    for (auto it = (*list)->rbegin(); it != (*list)->rend(); ++it) {
        auto value = ToVariant(*it);
        // One unusable argument, such as ["o"], refuses the whole call before Invoke is reached.
        if (!value) return Refusal("an argument is not a number, string, boolean, null or undefined");
        reversed.push_back(std::move(*value));
    }
    // params borrows the vector's storage, so reversed must stay alive and unchanged until Invoke
    // returns.
    DispParams params{.rgvarg = reversed.empty() ? nullptr : reversed.data(),
                      .cArgs = static_cast<std::uint32_t>(reversed.size())};
    Variant result;
    const HRESULT hr = external.Invoke(static_cast<DISPID>(*id), IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD,
                                       &params, &result, nullptr, nullptr);
    return Reply(hr, "r", TaggedResult(result));
}

std::string PageCallScript(const std::wstring& name, const std::vector<Variant>& args) {
    std::string list;
    // No literal is empty, as even an empty string gives two quotes, so an empty list marks the
    // first argument, which gets no comma.
    for (const Variant& arg : args) list += (list.empty() ? "" : ",") + ToScriptLiteral(arg);
    // The name goes in as a quoted key, so its characters cannot end the expression. With the
    // arguments 1 and "a" the call reads f(1,"a"), and the outer function keeps f out of the
    // page's globals.
    return "(function(){var f=window[" + QuoteJson(name) + "];if(typeof f!=='function')return false;try{f(" + list +
           ");}catch(e){}return true;})()";
}

}  // namespace platform::bridge

/*
 * Translates between the text a web page exchanges with the program and the Variants of an
 * IDispatch object. DecodeCallHeader unpacks a percent-encoded call; Answer takes a call as JSON,
 * checks its shape, makes one GetIDsOfNames or Invoke call and writes the outcome as JSON. Values
 * cross as tagged arrays, read by ToVariant and written by TaggedResult, so an integer stays
 * distinct from a double and null from undefined. PageCallScript serves the other direction,
 * building script that calls a page function. No state is kept between calls.
 */
#include "platform/bridge/bridge_codec.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "platform/bridge/json_reader.h"
#include "platform/bridge/res_url.h"
#include "platform/text/unicode.h"

namespace platform::bridge {
namespace {

using json::As;
using json::Json;
using json::JsonArray;
using json::JsonObject;

// A number as JavaScript writes it: the shortest form that reads back the same, or
// NaN, Infinity or -Infinity.
std::string NumberText(double number) {
    // Handled before to_chars, which would spell these "nan" and "inf", names that script does not
    // know.
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    return error == std::errc() ? std::string(buffer, end) : "NaN";
}

const Json* Field(const JsonObject& object, const std::string& name) {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &it->second;
}

std::optional<double> NumberOf(const Json& json) {
    if (const double* number = As<double>(json)) return *number;
    if (const std::wstring* text = As<std::wstring>(json)) {
        if (*text == L"NaN") return std::numeric_limits<double>::quiet_NaN();
        if (*text == L"Infinity") return std::numeric_limits<double>::infinity();
        if (*text == L"-Infinity") return -std::numeric_limits<double>::infinity();
    }
    return std::nullopt;
}

// Reads one argument such as ["i",5] or ["u"]. The tags u, n and o must stand alone and the others
// need a value of the matching type, so ["u",1] and ["s"] both give nullopt.
std::optional<Variant> ToVariant(const Json& json) {
    const auto* pair = As<std::shared_ptr<JsonArray>>(json);
    if (pair == nullptr || (*pair)->empty() || (*pair)->size() > 2) return std::nullopt;
    const std::wstring* tag = As<std::wstring>((**pair)[0]);
    if (tag == nullptr || tag->size() != 1) return std::nullopt;
    const Json* value = (*pair)->size() == 2 ? &(**pair)[1] : nullptr;
    switch ((*tag)[0]) {
        case L'u': return value ? std::nullopt : std::optional<Variant>(Variant{});
        case L'n': return value ? std::nullopt : std::optional<Variant>(Variant::Null());
        case L'o': return value ? std::nullopt : std::optional<Variant>(Variant::Object());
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
            // The range is tested before the cast because converting an out-of-range double to an
            // integer is undefined behaviour. 2.5 fails the trunc test and 2147483648 the upper
            // bound.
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

// `value` is spliced in unescaped, so it must already be JSON text. On any hr but kS_OK it is left
// out: the page then sees only the code.
std::string Reply(HRESULT hr, const std::string& field, const std::string& value) {
    std::string out = "{\"hr\":" + std::to_string(hr);
    if (hr == kS_OK) out += ",\"" + field + "\":" + value;
    return out + "}";
}

std::string Refusal(const char* why) { return std::string("{\"error\":\"") + why + "\"}"; }

std::string TaggedResult(const Variant& value) {
    switch (value.vt) {
        case VT_NULL: return "[\"n\"]";
        case VT_I4: return "[\"i\"," + std::to_string(value.lVal) + "]";
        case VT_R8: {
            // JSON has no NaN or infinities: those travel as text.
            const std::string text = NumberText(value.dblVal);
            return std::isfinite(value.dblVal) ? "[\"r\"," + text + "]" : "[\"r\",\"" + text + "\"]";
        }
        case VT_BSTR: return "[\"s\"," + QuoteJson(value.bstrVal.value_or(std::wstring())) + "]";
        case VT_BOOL: return value.boolVal ? "[\"b\",true]" : "[\"b\",false]";
        // An object result has no tag of its own here and reaches the page as undefined.
        default: return "[\"u\"]";
    }
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Sequence sequence = DecodeUtf8At(text, i);
        // A genuine U+FFFD in the text takes three bytes, so the replacement code with length 1
        // marks a byte that could not be decoded.
        if (sequence.code == kReplacementCharacter && sequence.length == 1) return false;
        i += sequence.length;
    }
    return true;
}

}  // namespace

// Accepts only what encodeURIComponent can produce; a raw space, '+' or quote gives nullopt. The
// UTF-8 check has to follow decoding: "%C3" is well-formed escaping but decodes to half a
// character.
std::optional<std::string> DecodeCallHeader(std::string_view value) {
    constexpr std::string_view kLeftAsTheyAre = "-_.!~*'()";  // besides letters and digits
    const auto isHex = [&](std::size_t at) {
        return at < value.size() && std::isxdigit(static_cast<unsigned char>(value[at]));
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c == '%') {
            if (!isHex(i + 1) || !isHex(i + 2)) return std::nullopt;
            // Skips the two digits; the loop's own increment passes the '%'. A cut-off "%4" never
            // gets here, as isHex is false past the end.
            i += 2;
        } else if (!std::isalnum(c) && kLeftAsTheyAre.find(static_cast<char>(c)) == std::string_view::npos) {
            return std::nullopt;
        }
    }
    std::string call = res::PercentDecode(value);
    if (!IsValidUtf8(call)) return std::nullopt;
    return call;
}

std::string QuoteJson(const std::wstring& text) {
    std::string out = "\"";
    for (wchar_t c : text) {
        const auto cp = static_cast<char32_t>(c);
        if (cp == '"' || cp == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x20 || IsSurrogate(cp) || cp == 0x2028 || cp == 0x2029) {
            // Codes escaped here fit four hex digits, so six characters and the terminator need 7
            // of the 8 bytes.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(cp));
            out += escape;
        } else {
            AppendUtf8(out, cp);
        }
    }
    return out + "\"";
}

std::string ToScriptLiteral(const Variant& value) {
    switch (value.vt) {
        case VT_NULL: return "null";
        case VT_I4: return std::to_string(value.lVal);
        case VT_R8: return NumberText(value.dblVal);
        case VT_BSTR: return QuoteJson(value.bstrVal.value_or(std::wstring()));
        case VT_BOOL: return value.boolVal ? "true" : "false";
        default: return "undefined";
    }
}

// Takes {"n":"Foo"} to look up a name or {"d":100012,"a":[]} to invoke by id; extra members are
// refused. An "error" reply means the call was malformed and the object was not asked; an "hr"
// reply carries the object's own answer.
std::string Answer(IDispatch& external, std::string_view callJson) {
    const auto document = json::ReadJson(callJson);
    const auto* objectPtr = document ? As<std::shared_ptr<JsonObject>>(*document) : nullptr;
    if (objectPtr == nullptr) return Refusal("malformed call");
    const JsonObject& call = **objectPtr;

    if (const Json* name = Field(call, "n")) {
        const std::wstring* text = As<std::wstring>(*name);
        if (text == nullptr || call.size() != 1) return Refusal("malformed name lookup");
        DISPID id = 0;
        const HRESULT hr = external.GetIDsOfNames(kIID_NULL, text, 1, kLOCALE_SYSTEM_DEFAULT, &id);
        return Reply(hr, "id", std::to_string(id));
    }

    const Json* dispid = Field(call, "d");
    const Json* args = Field(call, "a");
    const double* id = dispid ? As<double>(*dispid) : nullptr;
    const auto* list = args ? As<std::shared_ptr<JsonArray>>(*args) : nullptr;
    // The null tests must come first, since the later ones dereference id.
    if (id == nullptr || list == nullptr || call.size() != 2 || *id != std::trunc(*id) || *id < INT32_MIN ||
        *id > INT32_MAX)
        return Refusal("malformed call");

    // All arguments are converted before Invoke, so one malformed argument means the method does
    // not run at all.
    std::vector<Variant> pageOrder;
    pageOrder.reserve((*list)->size());
    for (const Json& item : **list) {
        auto value = ToVariant(item);
        if (!value) return Refusal("malformed argument");
        pageOrder.push_back(std::move(*value));
    }
    ComArguments arguments(std::move(pageOrder));
    DispParams params = arguments.Params();
    Variant result;
    // No exception or argument details are requested, so a failure reaches the page as hr alone. A
    // method that leaves `result` untouched answers ["u"].
    const HRESULT hr = external.Invoke(static_cast<DISPID>(*id), kIID_NULL, kLOCALE_SYSTEM_DEFAULT, kDISPATCH_METHOD,
                                       &params, &result, nullptr, nullptr);
    return Reply(hr, "r", TaggedResult(result));
}

// `args` is in page order, first argument first. The script yields false if window has no such
// function and true otherwise, even when the function throws. Quoting the name as a property key
// keeps its characters from being read as script.
std::string PageCallScript(const std::wstring& name, const std::vector<Variant>& args) {
    std::string list;
    for (const Variant& arg : args) {
        // Works as the test for the first argument because ToScriptLiteral never returns empty
        // text; even an empty string becomes two quotes.
        if (!list.empty()) list += ',';
        list += ToScriptLiteral(arg);
    }
    return "(function(){var f=window[" + QuoteJson(name) + "];if(typeof f!=='function')return false;try{f(" + list +
           ");}catch(e){}return true;})()";
}

}  // namespace platform::bridge

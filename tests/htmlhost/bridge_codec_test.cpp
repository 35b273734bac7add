// The bridge's wire form against a recording dispatch object: what reaches
// GetIDsOfNames and Invoke, what the page gets back, and what is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/bridge/bridge_codec.h"
#include "recording_dispatch.h"

namespace {

using platform::Variant;
using tltest::RecordingDispatch;
using namespace std::string_literals;

// A body with "n" is a name lookup, and the object answers it, not the codec. "Show" yields its
// id, while "show" yields -2147352570, which is 0x80020006 (DISP_E_UNKNOWNNAME), and that reply
// carries no id.
TEST(BridgeCodec, NameLookupsReachGetIDsOfNames) {
    RecordingDispatch external;
    EXPECT_EQ(platform::bridge::Answer(external, R"({"n":"Show"})"), R"({"hr":0,"id":100000})");
    EXPECT_EQ(platform::bridge::Answer(external, R"({"n":"show"})"), R"({"hr":-2147352570})");
    // Both spellings were recorded as written, so the codec neither folds case nor filters names
    // before asking.
    EXPECT_EQ(external.lookedUp, (std::vector<std::wstring>{L"Show", L"show"}));
}

// The page writes its first argument first, but COM's argument array holds the last one first.
// With eight arguments, the i -5 written first lands at index 7 and the i 2147483647 written last
// at index 0.
TEST(BridgeCodec, ArgumentsArriveTypedAndLastFirst) {
    RecordingDispatch external;
    const std::string answer = platform::bridge::Answer(
        external,
        R"({"d":100007,"a":[["i",-5],["r",1.5],["r","NaN"],["s","x\u0000y"],["b",true],["n"],["u"],["i",2147483647]]})");
    EXPECT_EQ(answer, R"({"hr":0,"r":["u"]})");
    EXPECT_EQ(external.invoked, 100007);
    // This has to be an ASSERT: a shorter vector would make the indexing below read past its end.
    ASSERT_EQ(external.comOrder.size(), 8u);
    const auto& a = external.comOrder;  // a[7] is the first the page wrote
    EXPECT_EQ(a[7].vt, platform::VT_I4);
    EXPECT_EQ(a[7].lVal, -5);
    EXPECT_EQ(a[6].vt, platform::VT_R8);
    EXPECT_EQ(a[6].dblVal, 1.5);
    EXPECT_EQ(a[6].lVal, 0) << "a number that is no integer is not read as one";
    // JSON has no literal for NaN, so it travels as a string under the "r" tag. It is checked with
    // isnan because NaN never compares equal, even to itself.
    EXPECT_TRUE(std::isnan(a[5].dblVal));
    EXPECT_EQ(a[4].vt, platform::VT_BSTR);
    // The s suffix keeps the embedded NUL in the expected value; a plain literal would be compared
    // as just "x".
    EXPECT_EQ(a[4].bstrVal, L"x\0y"s);
    EXPECT_EQ(a[3].vt, platform::VT_BOOL);
    EXPECT_TRUE(a[3].boolVal);
    EXPECT_EQ(a[2].vt, platform::VT_NULL);
    EXPECT_EQ(a[1].vt, platform::VT_EMPTY);
    // This is the largest value the "i" tag takes; 2147483648 is among the refused bodies further
    // down.
    EXPECT_EQ(a[0].lVal, 2147483647);
}

// The "o" tag carries no payload. The argument keeps its place and its type, but a method that
// reads it as a number finds 0 and one that reads it as text finds no string at all.
TEST(BridgeCodec, AnObjectArrivesAsNoNumberAndNoText) {
    RecordingDispatch external;
    EXPECT_EQ(platform::bridge::Answer(external, R"({"d":100010,"a":[["o"],["o"]]})"), R"({"hr":0,"r":["u"]})");
    ASSERT_EQ(external.comOrder.size(), 2u);
    for (const Variant& argument : external.comOrder) {
        EXPECT_EQ(argument.vt, platform::VT_DISPATCH);
        EXPECT_EQ(argument.lVal, 0);
        EXPECT_EQ(argument.bstrVal, std::nullopt);
    }
}

TEST(BridgeCodec, StringsKeepTheirUnits) {
    const struct {
        const char* json;
        std::wstring wide;
    } kCases[] = {
        {R"("\ud83d\ude00")", L"\U0001F600"},               // a pair joins into one character
        {"\"\xF0\x9F\x98\x80\"", L"\U0001F600"},            // the same as UTF-8
        {R"("a\ud800b")", L"a"s + wchar_t(0xD800) + L"b"},  // a lone surrogate stays a unit
        {R"("\udc00\ud800")", std::wstring{wchar_t(0xDC00), wchar_t(0xD800)}},
        {"\"\xC3\xA9\xFF\"", L"\u00E9\uFFFD"},  // a malformed byte becomes U+FFFD
    };
    for (const auto& c : kCases) {
        RecordingDispatch external;
        // Each case's json brings its own quotes, so it is spliced in as it stands.
        platform::bridge::Answer(external, std::string(R"({"d":100000,"a":[["s",)") + c.json + "]]}");
        ASSERT_EQ(external.comOrder.size(), 1u) << c.json;
        EXPECT_EQ(external.comOrder[0].bstrVal, c.wide) << c.json;
    }
    EXPECT_EQ(platform::bridge::QuoteJson(L"a"s + wchar_t(0xD800) + L"\"\\\n\u2028\U0001F600"),
              "\"a\\ud800\\\"\\\\\\u000a\\u2028\xF0\x9F\x98\x80\"");
}

// The wire does not tell a null string from an empty one: both reach the page as "". An infinite
// number is sent as a string, like NaN on the way in.
TEST(BridgeCodec, ResultsComeBackTaggedAndANullStringIsEmpty) {
    const struct {
        Variant result;
        const char* answer;
    } kCases[] = {
        {Variant::String(std::nullopt), R"({"hr":0,"r":["s",""]})"},
        {Variant::String(L"ok"), R"({"hr":0,"r":["s","ok"]})"},
        {Variant::I4(-7), R"({"hr":0,"r":["i",-7]})"},
        {Variant::R8(0.25), R"({"hr":0,"r":["r",0.25]})"},
        {Variant::R8(-HUGE_VAL), R"({"hr":0,"r":["r","-Infinity"]})"},
        {Variant::Boolean(false), R"({"hr":0,"r":["b",false]})"},
        {Variant::Null(), R"({"hr":0,"r":["n"]})"},
        {Variant{}, R"({"hr":0,"r":["u"]})"},
    };
    for (const auto& c : kCases) {
        RecordingDispatch external;
        external.answer = c.result;
        EXPECT_EQ(platform::bridge::Answer(external, R"({"d":100000,"a":[]})"), c.answer);
    }
    RecordingDispatch failing;
    // A failing call answers with its code alone and no "r": -2147024809 is 0x80070057,
    // E_INVALIDARG.
    failing.hr = platform::kE_INVALIDARG;
    EXPECT_EQ(platform::bridge::Answer(failing, R"({"d":100012,"a":[]})"), R"({"hr":-2147024809})");
}

TEST(BridgeCodec, MalformedCallsAreRefusedWithoutReachingTheProgram) {
    // Fifty brackets open and fifty close, so this body is well-formed JSON and is refused for its
    // nesting or shape, not its syntax.
    const std::string deep = std::string(R"({"d":1,"a":)") + std::string(50, '[') + std::string(50, ']') + "}";
    const std::string kBodies[] = {
        "",
        "not json",
        "[]",
        R"({"n":5})",
        R"({"n":"Show","x":1})",
        R"({"d":100000})",
        R"({"d":"100000","a":[]})",
        R"({"d":1.5,"a":[]})",
        R"({"d":100000,"a":[["i",1.5]]})",
        R"({"d":100000,"a":[["i",2147483648]]})",
        R"({"d":100000,"a":[["x",1]]})",
        R"({"d":100000,"a":[["s"]]})",
        R"({"d":100000,"a":[["s",{}]]})",
        R"({"d":100000,"a":[["u",1]]})",
        R"({"d":100000,"a":[["o",{}]]})",
        R"({"d":100000,"a":[{"length":1}]})",
        R"({"d":100000,"a":[["s","unterminated]]})",
        R"({"d":100000,"a":[["s","\x"]]})",
        R"({"d":100000,"a":[["s","\u12"]]})",
        "{\"d\":100000,\"a\":[[\"s\",\"raw\ncontrol\"]]}",
        R"({"d":100000,"a":[]} trailing)",
        deep,
    };
    for (const auto& body : kBodies) {
        RecordingDispatch external;
        const std::string answer = platform::bridge::Answer(external, body);
        // rfind with position 0 can match only at the start, so this is a prefix test; the wording
        // of the error is left open.
        EXPECT_EQ(answer.rfind("{\"error\":", 0), 0u) << body << " -> " << answer;
        // No body here names DISPID 0, so a 0 shows that Invoke was not reached.
        EXPECT_EQ(external.invoked, 0) << body;
        EXPECT_TRUE(external.lookedUp.empty()) << body;
    }
}

// The call header holds what encodeURIComponent writes of the call's UTF-8; anything else
// is no call of the script's.
TEST(BridgeCodec, CallHeadersDecodeOnlyAsTheScriptEncodes) {
    // No value means the header was refused, which differs from an empty call: the empty header
    // decodes to an empty string. Hex digits are accepted in either case, as "%7b%7D" gives "{}".
    const struct {
        const char* header;
        std::optional<std::string> call;
    } kCases[] = {
        {"%7B%22n%22%3A%22Show%22%7D", R"({"n":"Show"})"},
        {"%7b%7D", "{}"},
        {"aZ09-_.!~*'()", "aZ09-_.!~*'()"},
        {"%C3%A9%E4%B8%AD%F0%9F%98%80%EF%BF%BD", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xEF\xBF\xBD"},
        {"%00%25%2B", "\0%+"s},
        {"", ""},
        // escapes cut short or not hex
        {"%", std::nullopt},
        {"abc%7", std::nullopt},
        {"%7G", std::nullopt},
        {"%G7", std::nullopt},
        {"%%41", std::nullopt},
        // characters the script escapes; two headers of that name joined
        {R"({"n":"Show"})", std::nullopt},
        {"a b", std::nullopt},
        {"a+b", std::nullopt},
        {"%7B, %7D", std::nullopt},
        {"\xC3\xA9", std::nullopt},
        // bytes that are not UTF-8: stray, cut short, overlong, a surrogate, above U+10FFFF
        {"%FF", std::nullopt},
        {"%80", std::nullopt},
        {"a%C3", std::nullopt},
        {"%C3%28", std::nullopt},
        {"%C0%AF", std::nullopt},
        {"%ED%A0%80", std::nullopt},
        {"%F4%90%80%80", std::nullopt},
    };
    for (const auto& c : kCases) EXPECT_EQ(platform::bridge::DecodeCallHeader(c.header), c.call) << c.header;
}

TEST(BridgeCodec, LargeCallsPassWhole) {
    RecordingDispatch external;
    std::string args;
    // The comma goes before each element but the first, since JSON allows no trailing one.
    for (int k = 0; k < 257; ++k) args += std::string(k ? "," : "") + R"(["s","a"])";
    platform::bridge::Answer(external, R"({"d":100012,"a":[)" + args + "]}");
    EXPECT_EQ(external.comOrder.size(), 257u) << "the table, not the wire, refuses 257 string arguments";

    const std::string huge(8 << 20, 'x');
    platform::bridge::Answer(external, R"({"d":100000,"a":[["s",")" + huge + R"("]]})");
    ASSERT_EQ(external.comOrder.size(), 1u);
    // Sizes are compared rather than texts, so a failure does not print 8,388,608 characters.
    EXPECT_EQ(external.comOrder[0].bstrVal->size(), huge.size());
}

// These literals are script source, not the wire's JSON, so NaN and undefined are bare words here
// instead of a tagged string or a "u". U+2028 is escaped because older script engines end a line
// at it, even inside a string.
TEST(BridgeCodec, ValuesBecomeScriptLiterals) {
    const struct {
        Variant value;
        const char* literal;
    } kCases[] = {
        {Variant::I4(-3), "-3"},          {Variant::R8(NAN), "NaN"},
        {Variant::Boolean(true), "true"}, {Variant::Null(), "null"},
        {Variant{}, "undefined"},         {Variant::String(L"</script>'\"\u2028"), "\"</script>'\\\"\\u2028\""},
    };
    for (const auto& c : kCases) EXPECT_EQ(platform::bridge::ToScriptLiteral(c.value), c.literal);
}

// Arguments stay in the page's order here, with no reversal as for Invoke. The script returns
// false only when the name is no function; a function that throws still counts as found, because
// the catch swallows the error and true follows.
TEST(BridgeCodec, PageCallsNameTheFunctionAndPassTheArgumentsInOrder) {
    EXPECT_EQ(platform::bridge::PageCallScript(L"DisplayCloseModal", {}),
              "(function(){var f=window[\"DisplayCloseModal\"];if(typeof f!=='function')return false;"
              "try{f();}catch(e){}return true;})()");
    // The trailing empty value is written out as undefined, so the function receives three
    // arguments, not two.
    EXPECT_EQ(platform::bridge::PageCallScript(L"a\"b", {Variant::I4(1), Variant::String(L"x"), Variant{}}),
              "(function(){var f=window[\"a\\\"b\"];if(typeof f!=='function')return false;"
              "try{f(1,\"x\",undefined);}catch(e){}return true;})()")
        << "a name is quoted, never spliced in";
}

}  // namespace

// The external-method table: lookup, Invoke's answers, string mode and narrowing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bridge_cases.h"
#include "htmlhost/external_methods.h"

namespace {

using htmlhost::ExternalMethodTable;
using platform::DispParams;
using platform::Variant;

// Takes arguments in the order the page wrote them and stores them last first: for {a, b, c},
// rgvarg[0] is c and rgvarg[2] is a. params points into values' own buffer, so values must keep
// its size and place for as long as params is in use.
struct Call {
    std::vector<Variant> values;  // COM order
    DispParams params;
    explicit Call(std::vector<Variant> pageOrder) : values(pageOrder.rbegin(), pageOrder.rend()) {
        // data() of an empty vector need not be null, so a call without arguments is given a
        // definite null pointer beside cArgs 0.
        params.rgvarg = values.empty() ? nullptr : values.data();
        params.cArgs = static_cast<std::uint32_t>(values.size());
    }
};

class ExternalMethodTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order of these two calls fixes the numbers the tests use directly: Show gets 100000
        // and Foo 100001. The handler's signature picks its mode: Show takes the raw parameters,
        // Foo takes converted strings.
        table.Add(L"Show", [this](DispParams*, Variant*) { ++rawCalls; });
        table.Add(L"Foo", [this](int count, const char* const* args) -> const char* {
            // The texts are copied, so a test can look at them after Invoke has returned.
            seen.assign(args, args + count);
            // The count is tested first, so the slot after the last argument is not read at 256
            // arguments, where no closing null is expected.
            sawNullAfterLast = count < 256 && args[count] == nullptr;
            return answer;
        });
    }
    ExternalMethodTable table;
    int rawCalls = 0;
    std::vector<std::string> seen;
    bool sawNullAfterLast = false;
    // Foo reads this at the time of the call, so a test can change the answer between two calls.
    const char* answer = "ok";
};

TEST_F(ExternalMethodTableTest, LookupIsExactAndCaseSensitive) {
    const struct {
        const wchar_t* name;
        platform::HRESULT hr;
        platform::DISPID id;
    } kCases[] = {
        {L"Show", platform::kS_OK, 100000},
        {L"Foo", platform::kS_OK, 100001},
        {L"show", platform::kDISP_E_UNKNOWNNAME, -1},
        {L"SHOW", platform::kDISP_E_UNKNOWNNAME, -1},
        {L"Show ", platform::kDISP_E_UNKNOWNNAME, -1},
        {L"", platform::kDISP_E_UNKNOWNNAME, -1},
    };
    for (const auto& c : kCases) {
        // Starts at -1, so a failed lookup passes whether the table writes -1 or leaves the id
        // alone.
        platform::DISPID id = -1;
        EXPECT_EQ(table.GetIDOfName(c.name, &id), c.hr) << std::wstring(c.name).size();
        EXPECT_EQ(id, c.id);
    }
}

TEST_F(ExternalMethodTableTest, InvokeAnswersByDispid) {
    // The refused ids include the nearest neighbours of the registered pair, 99999 and 100002, and
    // the negative of a valid one.
    const struct {
        platform::DISPID id;
        platform::HRESULT hr;
        int rawCalls;
    } kCases[] = {
        {100000, platform::kS_OK, 1},      {99999, platform::kE_NOTIMPL, 0},   {259, platform::kE_NOTIMPL, 0},
        {100002, platform::kE_NOTIMPL, 0}, {-100000, platform::kE_NOTIMPL, 0},
    };
    for (const auto& c : kCases) {
        // Reset for each case, since the one accepted id would otherwise leave its count to the
        // cases after it.
        rawCalls = 0;
        Call call({Variant::I4(1)});
        EXPECT_EQ(table.Invoke(c.id, &call.params, nullptr), c.hr) << c.id;
        EXPECT_EQ(rawCalls, c.rawCalls) << c.id;
    }
}

TEST_F(ExternalMethodTableTest, AddingANameAgainKeepsItsDispidAndTakesTheNewHandler) {
    // This also switches Show from raw to string mode. Bar then gets 100002, the number right
    // after Foo's, which shows that adding Show again used up no number.
    table.Add(L"Show", [](int, const char* const*) -> const char* { return "again"; });
    table.Add(L"Bar", [](DispParams*, Variant*) {});
    platform::DISPID show = 0, bar = 0;
    table.GetIDOfName(L"Show", &show);
    table.GetIDOfName(L"Bar", &bar);
    EXPECT_EQ(show, 100000);
    EXPECT_EQ(bar, 100002);
    using NamedIds = std::vector<std::pair<std::wstring, platform::DISPID>>;
    // The list comes sorted by name, not in the order of adding: Bar was added last and stands
    // first.
    EXPECT_EQ(table.Ids(), (NamedIds{{L"Bar", 100002}, {L"Foo", 100001}, {L"Show", 100000}}))
        << "the names the page's script is given: each once, with the DISPID its lookup answers";
    Variant result;
    Call call({});
    EXPECT_EQ(table.Invoke(100000, &call.params, &result), platform::kS_OK);
    // The replaced handler must not run beside the new one.
    EXPECT_EQ(rawCalls, 0);
    EXPECT_EQ(result.bstrVal, std::wstring(L"again"));
}

TEST_F(ExternalMethodTableTest, StringModeTakesAtMost256Arguments) {
    for (std::uint32_t count : {0u, 1u, 256u, 257u, 1000u}) {
        // A refused call never reaches the handler, so without this the 257 case would still find
        // the 256 texts of the case before it.
        seen.clear();
        std::vector<Variant> pageOrder;
        for (std::uint32_t k = 0; k < count; ++k) pageOrder.push_back(Variant::String(std::to_wstring(k)));
        Call call(pageOrder);
        Variant result;
        // The limit itself is accepted: 256 arguments pass, while 257 give kE_INVALIDARG and leave
        // the result empty.
        const bool accepted = count <= htmlhost::MAX_STRING_ARGS;
        EXPECT_EQ(table.Invoke(100001, &call.params, &result), accepted ? platform::kS_OK : platform::kE_INVALIDARG)
            << count;
        EXPECT_EQ(seen.size(), accepted ? count : 0u) << count;
        if (accepted && count > 0) {
            EXPECT_EQ(seen.front(), "0") << "the first argument the page wrote comes first";
            EXPECT_EQ(seen.back(), std::to_string(count - 1));
        }
        if (accepted && count < 256) {
            EXPECT_TRUE(sawNullAfterLast) << count;
        }
        EXPECT_EQ(result.vt, accepted ? platform::VT_BSTR : platform::VT_EMPTY) << count;
    }
}

TEST_F(ExternalMethodTableTest, StringResultBecomesAStringAndNullStaysNull) {
    // The bytes E9 74 E9 become U+00E9, t, U+00E9, so an answer is widened byte by byte and not
    // read as UTF-8, in which that sequence is invalid. A null answer still has the string type,
    // but holds no text, which differs from an empty string.
    const struct {
        const char* answer;
        platform::Bstr expected;
    } kCases[] = {{"ok", std::wstring(L"ok")}, {"\xE9t\xE9", std::wstring(L"\u00E9t\u00E9")}, {nullptr, std::nullopt}};
    for (const auto& c : kCases) {
        answer = c.answer;
        Variant result;
        Call call({});
        table.Invoke(100001, &call.params, &result);
        EXPECT_EQ(result.vt, platform::VT_BSTR);
        EXPECT_EQ(result.bstrVal, c.expected);
    }
    Call call({});
    EXPECT_EQ(table.Invoke(100001, &call.params, nullptr), platform::kS_OK) << "a call whose result is unused";
}

TEST(NarrowStringArgument, FollowsTheFirstUnit) {
    for (const auto& c : bridge_cases::kNarrowingCases) {
        EXPECT_EQ(htmlhost::NarrowStringArgument(Variant::String(c.text)), c.bytes) << c.name;
    }
    using namespace std::string_literals;
    // U+1F600 is the pair D83D DE00, stored low byte first as 3D D8 00 DE and closed by two zero
    // bytes. The s suffix keeps the embedded zeros, at which a plain literal would be cut. An
    // argument without text gives a single zero byte; 0x41 does not become "A".
    const struct {
        const char* name;
        Variant argument;
        std::string bytes;  // with the terminating zero(s)
    } kCases[] = {
        {"an astral first character as its surrogate pair", Variant::String(L"\U0001F600"), "\x3D\xD8\x00\xDE\0\0"s},
        {"null string", Variant::String(std::nullopt), "\0"s},
        {"a number is not read as text", Variant::I4(0x41), "\0"s},
        {"nothing", Variant{}, "\0"s},
    };
    for (const auto& c : kCases) EXPECT_EQ(htmlhost::NarrowStringArgument(c.argument), c.bytes) << c.name;
}

}  // namespace

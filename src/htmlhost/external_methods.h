// The table of named external methods the page calls through window.external,
// and how a call's arguments reach a raw or a string-mode handler.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch.h"

namespace htmlhost {

constexpr platform::DISPID FIRST_EXTERNAL_DISPID = 100000;
constexpr std::uint32_t MAX_STRING_ARGS = 256;

// Raw mode: the call's argument block (last argument first) and the result, which may be null.
using ExternalHandler = std::function<void(platform::DispParams* params, platform::Variant* result)>;
// String mode: the 8-bit texts, first argument first; valid only during the call.
using ExternalStringHandler = std::function<const char*(int count, const char* const* args)>;

struct ExternalMethod {
    platform::DISPID dispid = 0;
    ExternalHandler handler;
    ExternalStringHandler stringHandler;
    bool stringMode = false;
};

class ExternalMethodTable {
public:
    // A name added again keeps its DISPID and takes the new handler and mode.
    void Add(const std::wstring& name, ExternalHandler handler);
    void Add(const std::wstring& name, ExternalStringHandler handler);

    // Exact, case-sensitive lookup.
    platform::HRESULT GetIDOfName(const std::wstring& name, platform::DISPID* dispid) const;
    // Every name with its DISPID.
    std::vector<std::pair<std::wstring, platform::DISPID>> Ids() const;
    platform::HRESULT Invoke(platform::DISPID dispid, platform::DispParams* params, platform::Variant* result) const;

private:
    ExternalMethod& Entry(const std::wstring& name);

    std::map<std::wstring, ExternalMethod> m_entries;
};

// The 8-bit text a string-mode handler gets for one argument, with its terminating
// zero: a text whose first UTF-16 unit is U+00FF or below becomes the low bytes of its
// units up to the first zero byte; any other text stays as its UTF-16LE bytes. A
// non-string argument is never read as text: it becomes the empty text.
std::string NarrowStringArgument(const platform::Variant& argument);

// A string handler's result as the script sees it: each byte one unit; null stays null.
platform::Bstr WidenStringResult(const char* text);

}  // namespace htmlhost

// The automation types the page bridge speaks: HRESULT codes, DISPIDs, variants
// and argument blocks, and the IDispatch-shaped interface the page's `external`
// object is reached through. Our own definitions, laid out as COM has them, in
// namespace platform (on Windows an adapter translates the real VARIANTs to them).
// Where <windows.h> defines a name as a macro (S_OK, IID_NULL, DISPATCH_METHOD ...),
// ours is that name with a leading k: kS_OK, kIID_NULL, kDISPATCH_METHOD; the other
// constants follow the same style.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

using HRESULT = std::int32_t;
using DISPID = std::int32_t;
using LCID = std::uint32_t;
using ULONG = std::uint32_t;

constexpr HRESULT kS_OK = 0;
constexpr HRESULT kE_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT kE_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT kE_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT kDISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);

constexpr LCID kLOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr std::uint16_t kDISPATCH_METHOD = 1;

struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
    friend bool operator==(const Guid&, const Guid&) = default;
};

constexpr Guid kIID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr Guid kIID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr Guid kIID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr Guid kDIID_DWebBrowserEvents2{0x34A715A0, 0x6587, 0x11D0, {0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D}};

enum VarType : std::uint16_t {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,  // an object of the page: here it carries nothing
    VT_BOOL = 11,
};

// A BSTR: a wide text that may hold NULs, or the null string.
using Bstr = std::optional<std::wstring>;

// Unlike COM's union, every member has its own storage and only the one named by
// `vt` is ever set: reading lVal of a string gives 0, bstrVal of a number gives null.
struct Variant {
    VarType vt = VT_EMPTY;
    std::int32_t lVal = 0;
    double dblVal = 0.0;
    bool boolVal = false;
    Bstr bstrVal;

    static Variant Null() { return Make(VT_NULL); }
    // An object, array or function of the page (or another value that is neither a number
    // nor a text): it reaches the program as no number and no text.
    static Variant Object() { return Make(VT_DISPATCH); }
    static Variant I4(std::int32_t value) {
        Variant v = Make(VT_I4);
        v.lVal = value;
        return v;
    }
    static Variant R8(double value) {
        Variant v = Make(VT_R8);
        v.dblVal = value;
        return v;
    }
    static Variant Boolean(bool value) {
        Variant v = Make(VT_BOOL);
        v.boolVal = value;
        return v;
    }
    static Variant String(Bstr value) {
        Variant v = Make(VT_BSTR);
        v.bstrVal = std::move(value);
        return v;
    }

private:
    static Variant Make(VarType type) {
        Variant v;
        v.vt = type;
        return v;
    }
};

// The call's arguments, last first: rgvarg[cArgs - 1] is the first one the page wrote.
struct DispParams {
    Variant* rgvarg = nullptr;
    DISPID* rgdispidNamedArgs = nullptr;
    std::uint32_t cArgs = 0;
    std::uint32_t cNamedArgs = 0;
};

// COM's argument order, turned around in one place: PageArgument reads a call's arguments in
// the order the page wrote them, ComArguments lays arguments in that order out as COM passes them.

// The argument the page wrote at `index` (0: the first); index < params.cArgs.
inline const Variant& PageArgument(const DispParams& params, std::uint32_t index) {
    return params.rgvarg[params.cArgs - 1 - index];
}

// Arguments given in the page's order, held last first for a DispParams over them.
class ComArguments {
public:
    explicit ComArguments(std::vector<Variant> pageOrder) : m_lastFirst(std::move(pageOrder)) {
        std::reverse(m_lastFirst.begin(), m_lastFirst.end());
    }
    // Valid while this object lives and is not moved; rgvarg is null when there is no argument.
    DispParams Params() {
        return {.rgvarg = m_lastFirst.empty() ? nullptr : m_lastFirst.data(),
                .cArgs = static_cast<std::uint32_t>(m_lastFirst.size())};
    }

private:
    std::vector<Variant> m_lastFirst;
};

struct ExcepInfo {};

class IDispatch {
public:
    virtual HRESULT QueryInterface(const Guid& riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT GetTypeInfoCount(unsigned* count) = 0;
    virtual HRESULT GetTypeInfo(unsigned index, LCID lcid, void** typeInfo) = 0;
    virtual HRESULT GetIDsOfNames(const Guid& riid, const std::wstring* names, unsigned count, LCID lcid,
                                  DISPID* dispids) = 0;
    virtual HRESULT Invoke(DISPID dispid, const Guid& riid, LCID lcid, std::uint16_t flags, DispParams* params,
                           Variant* result, ExcepInfo* excepInfo, unsigned* argErr) = 0;

protected:
    ~IDispatch() = default;
};

}  // namespace platform

/*
 * Converts values between the page's VARIANTs and the bridge's Variant, one switch for each
 * direction. Incoming values are copied by FromVariant, so the result does not depend on the
 * caller's BSTR. Outgoing ones pass through ToVariant, which VariantArguments applies to a whole
 * argument list, keeping the resulting VARIANTs and their strings until it is destroyed.
 */
#include <windows.h>
#include <oleauto.h>

#include "platform/win32/variants.h"

namespace platform::win32 {

std::optional<Variant> FromVariant(const VARIANT& value) {
    switch (value.vt) {
        case VT_BYREF | VT_VARIANT:
            if (value.pvarVal == nullptr) return std::nullopt;
            return FromVariant(*value.pvarVal);
        case ::VT_EMPTY: return Variant{};
        case ::VT_NULL: return Variant::Null();
        case ::VT_I4: return Variant::I4(value.lVal);
        case VT_INT: return Variant::I4(value.intVal);
        case ::VT_R8: return Variant::R8(value.dblVal);
        case ::VT_BOOL: return Variant::Boolean(value.boolVal != VARIANT_FALSE);
        case ::VT_BSTR:
            // A null BSTR stays distinct from an empty string, and ToVariant turns it back into a
            // null pointer.
            if (value.bstrVal == nullptr) return Variant::String(std::nullopt);
            // The stored length is used, so NULs inside the string survive.
            return Variant::String(std::wstring(value.bstrVal, SysStringLen(value.bstrVal)));
        default: return std::nullopt;
    }
}

void ToVariant(const Variant& value, VARIANT* out) {
    VariantInit(out);
    switch (value.vt) {
        case platform::VT_NULL: out->vt = ::VT_NULL; break;
        case platform::VT_I4:
            out->vt = ::VT_I4;
            out->lVal = value.lVal;
            break;
        case platform::VT_R8:
            out->vt = ::VT_R8;
            out->dblVal = value.dblVal;
            break;
        case platform::VT_BOOL:
            out->vt = ::VT_BOOL;
            out->boolVal = value.boolVal ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case platform::VT_BSTR:
            out->vt = ::VT_BSTR;
            out->bstrVal = value.bstrVal ? SysAllocStringLen(value.bstrVal->data(), value.bstrVal->size()) : nullptr;
            break;
        // Any other type leaves `out` as VariantInit made it, VT_EMPTY.
        default: break;
    }
}

Guid FromGuid(const GUID& guid) {
    Guid ours{guid.Data1, guid.Data2, guid.Data3, {}};
    for (int k = 0; k < 8; ++k) ours.data4[k] = guid.Data4[k];
    return ours;
}

VariantArguments::VariantArguments(const std::vector<Variant>& comOrder) : m_values(comOrder.size()) {
    for (std::size_t k = 0; k < comOrder.size(); ++k) ToVariant(comOrder[k], &m_values[k]);
    // Points into m_values, which is sized once and must not be resized while the DISPPARAMS is in
    // use.
    m_params.rgvarg = m_values.empty() ? nullptr : m_values.data();
    m_params.cArgs = static_cast<UINT>(m_values.size());
}

VariantArguments::~VariantArguments() {
    for (VARIANT& value : m_values) VariantClear(&value);
}

}  // namespace platform::win32

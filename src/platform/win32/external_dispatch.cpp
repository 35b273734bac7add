/*
 * Passes automation calls from the page to the bridge's dispatch object, translating identifiers,
 * names, arguments and results on the way. Each entry point first checks m_target, which Detach
 * clears, so a late call gets an error instead of reaching a destroyed object. Invoke copies the
 * arguments into bridge types, makes the call and converts the answer only if it succeeded.
 */
#include <windows.h>
#include <oleauto.h>

#include "platform/win32/external_dispatch.h"

#include <string>
#include <vector>

#include "platform/win32/variants.h"

namespace platform::win32 {

void* ExternalDispatch::AlsoAnswers(REFIID riid) {
    void* face = nullptr;
    // The target's answer serves only as a yes or no; the caller gets this object's own IDispatch,
    // and ComObject::QueryInterface adds the reference.
    if (m_target == nullptr || m_target->QueryInterface(FromGuid(riid), &face) != kS_OK) return nullptr;
    return static_cast<::IDispatch*>(this);
}

STDMETHODIMP ExternalDispatch::GetTypeInfoCount(UINT* count) {
    if (m_target == nullptr) return E_UNEXPECTED;
    unsigned ours = 0;
    const platform::HRESULT hr = m_target->GetTypeInfoCount(&ours);
    if (count != nullptr) *count = ours;
    return hr;
}

STDMETHODIMP ExternalDispatch::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** typeInfo) {
    if (typeInfo != nullptr) *typeInfo = nullptr;
    if (m_target == nullptr) return E_UNEXPECTED;
    void* ours = nullptr;
    // The target's type information stays here: the caller sees the result code and a null
    // pointer.
    return m_target->GetTypeInfo(index, lcid, &ours);
}

STDMETHODIMP ExternalDispatch::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* dispids) {
    if (names == nullptr || dispids == nullptr) return E_INVALIDARG;
    if (m_target == nullptr) return E_UNEXPECTED;
    std::vector<std::wstring> texts;
    for (UINT k = 0; k < count; ++k) texts.emplace_back(names[k] != nullptr ? names[k] : L"");
    // Names the target leaves unset read as DISPID_UNKNOWN, and the identifiers are copied back
    // even when the lookup fails.
    std::vector<platform::DISPID> ids(count, DISPID_UNKNOWN);
    const platform::HRESULT hr = m_target->GetIDsOfNames(FromGuid(riid), texts.data(), count, lcid, ids.data());
    for (UINT k = 0; k < count; ++k) dispids[k] = ids[k];
    return hr;
}

// No C++ exception may cross into the script engine: what escapes a handler ends the
// call with E_UNEXPECTED.
STDMETHODIMP ExternalDispatch::Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                      VARIANT* result, EXCEPINFO*, UINT* argErr) try {
    if (m_target == nullptr) return E_UNEXPECTED;
    const UINT count = params != nullptr && params->rgvarg != nullptr ? params->cArgs : 0;
    std::vector<Variant> arguments;
    arguments.reserve(count);
    for (UINT k = 0; k < count; ++k) {
        // Arguments keep their COM order, last first, so k is also the index that argErr reports.
        auto argument = FromVariant(params->rgvarg[k]);
        if (!argument) {  // an object or another type the bridge does not carry: the page learns which
            if (argErr != nullptr) *argErr = k;
            return DISP_E_TYPEMISMATCH;
        }
        arguments.push_back(std::move(*argument));
    }
    const UINT namedCount = params != nullptr && params->rgdispidNamedArgs != nullptr ? params->cNamedArgs : 0;
    std::vector<platform::DISPID> named(namedCount);
    for (UINT k = 0; k < namedCount; ++k) named[k] = params->rgdispidNamedArgs[k];

    // These pointers borrow from the two vectors, which must outlive the call; an empty list is
    // passed as null.
    DispParams ours{.rgvarg = arguments.empty() ? nullptr : arguments.data(),
                    .rgdispidNamedArgs = named.empty() ? nullptr : named.data(),
                    .cArgs = count,
                    .cNamedArgs = namedCount};
    Variant answer;
    const platform::HRESULT hr = m_target->Invoke(dispid, FromGuid(riid), lcid, flags, &ours,
                                                  result != nullptr ? &answer : nullptr, nullptr, nullptr);
    // After a failure the caller's result is left untouched.
    if (result != nullptr && SUCCEEDED(hr)) ToVariant(answer, result);
    return hr;
} catch (...) {
    return E_UNEXPECTED;
}

}  // namespace platform::win32

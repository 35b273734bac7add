// A dispatch object that records what reaches GetIDsOfNames and Invoke: it knows
// one name, "Show", and answers every call with `answer` and `hr`.
#pragma once

#include <string>
#include <vector>

#include "platform/dispatch.h"

namespace tltest {

// Stands in for a page's object and keeps what its caller sent: each name looked up, then the
// DISPID and arguments of the latest Invoke. A lookup of "Show" yields 100000, but Invoke accepts
// any id. References are not counted, so Release never destroys it and its owner decides how long
// it lives.
struct RecordingDispatch : platform::IDispatch {
    platform::HRESULT QueryInterface(const platform::Guid&, void**) override { return platform::kE_NOINTERFACE; }
    platform::ULONG AddRef() override { return 1; }
    platform::ULONG Release() override { return 1; }
    platform::HRESULT GetTypeInfoCount(unsigned*) override { return platform::kE_NOTIMPL; }
    platform::HRESULT GetTypeInfo(unsigned, platform::LCID, void**) override { return platform::kE_NOTIMPL; }
    platform::HRESULT GetIDsOfNames(const platform::Guid&, const std::wstring* names, unsigned, platform::LCID,
                                    platform::DISPID* ids) override {
        // Recorded before the check, so failed lookups show up too.
        lookedUp.push_back(names[0]);
        if (names[0] != L"Show") return platform::kDISP_E_UNKNOWNNAME;
        *ids = 100000;
        return platform::kS_OK;
    }
    platform::HRESULT Invoke(platform::DISPID id, const platform::Guid&, platform::LCID, std::uint16_t,
                             platform::DispParams* params, platform::Variant* result, platform::ExcepInfo*,
                             unsigned*) override {
        invoked = id;
        // Copied in the order of rgvarg, which COM fills from the last argument: a call with (1,
        // 2) is kept as 2, 1.
        comOrder.assign(params->rgvarg, params->rgvarg + params->cArgs);
        if (result != nullptr) *result = answer;
        return hr;
    }

    std::vector<std::wstring> lookedUp;
    platform::DISPID invoked = 0;
    std::vector<platform::Variant> comOrder;
    platform::Variant answer;
    platform::HRESULT hr = platform::kS_OK;
};

}  // namespace tltest

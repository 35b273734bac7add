// The page's window.external as the browser control sees it: a COM IDispatch of
// ours that turns the real automation call (BSTR names, VARIANT arguments and result)
// into a call of the bridge's own dispatch object (HtmlControl) and back.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "platform/dispatch.h"
#include "platform/win32/com_object.h"

namespace platform::win32 {

class ExternalDispatch final : public ComObject<::IDispatch> {
public:
    explicit ExternalDispatch(platform::IDispatch& target) : m_target(&target) {}
    // The window is gone: later calls from a page still alive reach nothing.
    void Detach() { m_target = nullptr; }

    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** typeInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* dispids) override;
    STDMETHODIMP Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excepInfo, UINT* argErr) override;

private:
    // Every other interface the target answers (its DWebBrowserEvents2 face) is this object too.
    void* AlsoAnswers(REFIID riid) override;

    platform::IDispatch* m_target;
};

}  // namespace platform::win32

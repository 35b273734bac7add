// The browser control's events (DWebBrowserEvents2) as this host takes them: the
// page confined to the program's own res: pages (every other navigation, new
// windows and downloads refused), and the top-level page having loaded or failed.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/win32/com_object.h"

namespace platform::win32 {

// Whether `url` is one of the program's own pages, that is, names the same module as
// `pageUrl` (res:// + module path + / + name), compared as the res: protocol resolves
// it: letter case, escapes of plain characters and the two slash forms do not matter.
bool IsOwnPageAddress(std::wstring_view url, std::wstring_view pageUrl);

class BrowserEvents final : public ComObject<::IDispatch> {
public:
    // `browser` identifies the top-level frame (not held); `loaded` runs when its page
    // finished loading or failed to.
    BrowserEvents(IUnknown* browser, std::wstring pageUrl, std::function<void()> loaded);
    void Detach();

    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excepInfo, UINT* argErr) override;

private:
    void* AlsoAnswers(REFIID riid) override;
    bool IsTopLevel(const VARIANT& frame) const;

    IUnknown* m_browser;
    std::wstring m_pageUrl;
    std::function<void()> m_loaded;
};

}  // namespace platform::win32

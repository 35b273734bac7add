/*
 * Receives the browser control's events and decides what the page may do. Invoke picks the
 * arguments by event and count, cancels navigations that IsOwnPageAddress does not accept, and
 * reports the top-level page through the loaded callback. Addresses are compared in the form
 * Canonical gives them. Detach must run before the browser goes, because its pointer is kept
 * without a reference.
 */
#include <windows.h>
#include <exdisp.h>
#include <exdispid.h>
#include <wrl/client.h>

#include "platform/win32/browser_events.h"

namespace platform::win32 {
namespace {

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// Escapes of plain characters decoded, one slash form, lower case.
std::wstring Canonical(std::wstring_view url) {
    std::wstring out;
    for (std::size_t k = 0; k < url.size(); ++k) {
        wchar_t c = url[k];
        if (c == L'%' && k + 2 < url.size() && HexDigit(url[k + 1]) >= 0 && HexDigit(url[k + 2]) >= 0) {
            const int byte = HexDigit(url[k + 1]) * 16 + HexDigit(url[k + 2]);
            // Escapes from %80 up are single bytes of some encoding rather than characters, so
            // they stay as written.
            if (byte < 0x80) {
                c = static_cast<wchar_t>(byte);
                k += 2;
            }
        }
        out.push_back(c == L'\\' ? L'/' : c);
    }
    if (!out.empty()) CharLowerBuffW(out.data(), static_cast<DWORD>(out.size()));
    return out;
}

// The by-reference or plain text of an event argument.
std::wstring_view TextOf(const VARIANT& value) {
    // Automation may wrap an argument in a reference to another VARIANT; one such level is
    // followed. Anything that is not text comes back empty.
    const VARIANT& plain = value.vt == (VT_BYREF | VT_VARIANT) && value.pvarVal != nullptr ? *value.pvarVal : value;
    if (plain.vt != VT_BSTR || plain.bstrVal == nullptr) return {};
    return {plain.bstrVal, SysStringLen(plain.bstrVal)};
}

void Cancel(VARIANT& cancel) {
    if (cancel.vt == (VT_BYREF | VT_BOOL) && cancel.pboolVal != nullptr) *cancel.pboolVal = VARIANT_TRUE;
}

}  // namespace

bool IsOwnPageAddress(std::wstring_view url, std::wstring_view pageUrl) {
    const std::wstring page = Canonical(pageUrl);
    const std::size_t slash = page.rfind(L'/');
    if (!page.starts_with(L"res://") || slash < 6) return false;
    return Canonical(url).starts_with(std::wstring_view(page).substr(0, slash + 1));
}

BrowserEvents::BrowserEvents(IUnknown* browser, std::wstring pageUrl, std::function<void()> loaded)
    : m_browser(browser), m_pageUrl(std::move(pageUrl)), m_loaded(std::move(loaded)) {}

void BrowserEvents::Detach() {
    // m_pageUrl stays, so navigations are still checked after this; only the loaded reports end.
    m_loaded = nullptr;
    m_browser = nullptr;
}

void* BrowserEvents::AlsoAnswers(REFIID riid) {
    return riid == DIID_DWebBrowserEvents2 ? static_cast<::IDispatch*>(this) : nullptr;
}

STDMETHODIMP BrowserEvents::GetTypeInfoCount(UINT* count) {
    if (count != nullptr) *count = 0;
    return S_OK;
}

STDMETHODIMP BrowserEvents::GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) {
    if (typeInfo != nullptr) *typeInfo = nullptr;
    return E_NOTIMPL;
}

bool BrowserEvents::IsTopLevel(const VARIANT& frame) const {
    if (m_browser == nullptr || frame.vt != VT_DISPATCH || frame.pdispVal == nullptr) return false;
    // COM promises equal pointers for one object only when both were queried as IUnknown, so the
    // frame is asked for that before the comparison.
    Microsoft::WRL::ComPtr<IUnknown> identity;
    frame.pdispVal->QueryInterface(IID_PPV_ARGS(&identity));
    return identity.Get() == m_browser;
}

// Arguments stand last first: with n arguments, rgvarg[n - 1] is the event's first.
STDMETHODIMP BrowserEvents::Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
    if (params == nullptr || params->rgvarg == nullptr) return S_OK;
    VARIANT* args = params->rgvarg;
    const UINT count = params->cArgs;
    switch (dispid) {
        case DISPID_BEFORENAVIGATE2:  // (frame, url, flags, target, post data, headers, cancel)
            // With seven arguments the address, second in order, is args[5] and cancel is args[0].
            // An address that is not text reads as empty and is refused.
            if (count == 7 && !IsOwnPageAddress(TextOf(args[5]), m_pageUrl)) Cancel(args[0]);
            break;
        case DISPID_NEWWINDOW2:  // (new browser, cancel)
            if (count == 2) Cancel(args[0]);
            break;
        case DISPID_NEWWINDOW3:  // (new browser, cancel, flags, opener's address, address)
            if (count == 5) Cancel(args[3]);
            break;
        case DISPID_FILEDOWNLOAD:  // (is a document, cancel): a file that is not a page is never saved
            if (count == 2 && !(args[1].vt == VT_BOOL && args[1].boolVal != VARIANT_FALSE)) Cancel(args[0]);
            break;
        case DISPID_DOCUMENTCOMPLETE:  // (frame, url)
            if (count == 2 && IsTopLevel(args[1]) && m_loaded) m_loaded();
            break;
        case DISPID_NAVIGATEERROR:  // (frame, url, target, status, cancel)
            // A failed load counts as loaded too, so whoever waits for the page is not left
            // waiting.
            if (count == 5 && IsTopLevel(args[4]) && m_loaded) m_loaded();
            break;
        default: break;
    }
    return S_OK;
}

}  // namespace platform::win32

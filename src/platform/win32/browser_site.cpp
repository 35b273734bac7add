/*
 * Answers what the browser control asks of its container: the window it lives in, the area it
 * fills, its look, and the object scripts reach as window.external. Services it does not offer are
 * declined with the out-pointer set to null, so the caller never reads a stale one. The reference
 * on the external object is taken in the constructor and given back by Detach.
 */
#include "platform/win32/browser_site.h"

namespace platform::win32 {

BrowserSite::BrowserSite(HWND host, HWND frame, ::IDispatch* external)
    : m_host(host), m_frame(frame), m_external(external) {
    if (m_external != nullptr) m_external->AddRef();
}

BrowserSite::~BrowserSite() { Detach(); }

void BrowserSite::Detach() {
    if (m_external != nullptr) m_external->Release();
    // Clearing the pointer lets the destructor call Detach again after an earlier call without a
    // second Release.
    m_external = nullptr;
}

void* BrowserSite::AlsoAnswers(REFIID riid) {
    // IOleWindow is a base of both the in-place site and the frame, so the cast has to name one;
    // GetWindow is the same for both.
    if (riid == IID_IOleWindow) return static_cast<IOleInPlaceSite*>(this);
    if (riid == IID_IOleInPlaceUIWindow) return static_cast<IOleInPlaceFrame*>(this);
    return nullptr;
}

STDMETHODIMP BrowserSite::GetWindow(HWND* window) {
    if (window == nullptr) return E_POINTER;
    *window = m_host;
    return S_OK;
}

STDMETHODIMP BrowserSite::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
    if (moniker != nullptr) *moniker = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP BrowserSite::GetContainer(IOleContainer** container) {
    if (container != nullptr) *container = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP BrowserSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                           LPRECT clip, LPOLEINPLACEFRAMEINFO frameInfo) {
    if (frame == nullptr || document == nullptr || position == nullptr || clip == nullptr || frameInfo == nullptr) {
        return E_POINTER;
    }
    *frame = this;
    // The frame goes out as a counted pointer that the control releases; without this the count
    // would drop too far.
    AddRef();
    *document = nullptr;
    GetClientRect(m_host, position);
    *clip = *position;
    frameInfo->fMDIApp = FALSE;
    frameInfo->hwndFrame = m_frame;
    frameInfo->haccel = nullptr;
    frameInfo->cAccelEntries = 0;
    return S_OK;
}

STDMETHODIMP BrowserSite::GetHostInfo(DOCHOSTUIINFO* info) {
    if (info == nullptr) return E_POINTER;
    info->dwFlags = DOCHOSTUIFLAG_NO3DBORDER;
    info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    info->pchHostCss = nullptr;
    info->pchHostNS = nullptr;
    return S_OK;
}

STDMETHODIMP BrowserSite::GetOptionKeyPath(LPOLESTR* key, DWORD) {
    if (key != nullptr) *key = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP BrowserSite::GetDropTarget(IDropTarget*, IDropTarget** target) {
    if (target != nullptr) *target = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP BrowserSite::GetExternal(IDispatch** external) {
    if (external == nullptr) return E_POINTER;
    *external = m_external;
    // Without an external object the caller gets null and S_FALSE, so there is nothing to count.
    if (m_external == nullptr) return S_FALSE;
    m_external->AddRef();
    return S_OK;
}

STDMETHODIMP BrowserSite::TranslateUrl(DWORD, LPWSTR, LPWSTR* translated) {
    if (translated != nullptr) *translated = nullptr;
    return S_FALSE;
}

STDMETHODIMP BrowserSite::FilterDataObject(IDataObject*, IDataObject** filtered) {
    if (filtered != nullptr) *filtered = nullptr;
    return S_FALSE;
}

}  // namespace platform::win32

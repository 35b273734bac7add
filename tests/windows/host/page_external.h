// window.external as the page's script gets it from the WebBrowser control: the control asks
// its client site for the document host, and the document host for the external object.
#pragma once

#include <windows.h>
#include <exdisp.h>
#include <mshtmhst.h>
#include <ocidl.h>
#include <wrl/client.h>

#include "platform/win32/host_window.h"

namespace page_external {

// The control's document host, as the control finds it: through its client site.
inline Microsoft::WRL::ComPtr<IDocHostUIHandler> DocumentHostOf(const platform::win32::HostWindow* window) {
    Microsoft::WRL::ComPtr<IOleObject> object;
    Microsoft::WRL::ComPtr<IOleClientSite> site;
    Microsoft::WRL::ComPtr<IDocHostUIHandler> host;
    Microsoft::WRL::ComPtr<IWebBrowser2> browser = window->Browser();
    if (browser && SUCCEEDED(browser.As(&object)) && SUCCEEDED(object->GetClientSite(&site))) site.As(&host);
    return host;
}

// window.external as the page gets it: the control asks the document host.
inline Microsoft::WRL::ComPtr<IDispatch> ExternalOf(const platform::win32::HostWindow* window) {
    Microsoft::WRL::ComPtr<IDocHostUIHandler> host = DocumentHostOf(window);
    Microsoft::WRL::ComPtr<IDispatch> external;
    if (host) host->GetExternal(&external);
    return external;
}

}  // namespace page_external

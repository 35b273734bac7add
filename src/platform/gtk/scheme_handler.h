// The res: scheme on the web context: each request goes to the PageScheme of the
// window whose view asked, and its reply back to the engine.
#pragma once

#include <webkit2/webkit2.h>

#include <map>

#include "platform/gtk/glib_holders.h"
#include "platform/bridge/res_scheme.h"

namespace platform::gtk {

class SchemeHandler {
public:
    // Takes `bundle` over; the handler must outlive every request of `context`.
    SchemeHandler(GResource* bundle, WebKitWebContext* context);
    SchemeHandler(const SchemeHandler&) = delete;
    SchemeHandler& operator=(const SchemeHandler&) = delete;

    const res::BundleIndex& Bundle() const { return m_index; }
    void Attach(WebKitWebView* view, const res::PageScheme& page) { m_pages[view] = &page; }
    void Detach(WebKitWebView* view) { m_pages.erase(view); }

private:
    static void OnRequest(WebKitURISchemeRequest* request, gpointer self);
    void Answer(WebKitURISchemeRequest* request) const;
    void IndexBundle(const std::string& folder);

    std::unique_ptr<GResource, FreeWith<g_resource_unref>> m_bundle;
    res::BundleIndex m_index;
    std::map<WebKitWebView*, const res::PageScheme*> m_pages;
};

}  // namespace platform::gtk

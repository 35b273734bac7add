// The res: scheme on the web context: each request goes to the PageScheme of the
// window whose view asked, and its reply back to the engine.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>

#include "platform/gtk/glib_holders.h"
#include "platform/bridge/res_scheme.h"
#include "platform/gtk/page_call_hold.h"

namespace platform::gtk {

class SchemeHandler {
public:
    // Takes `bundle` over; the handler must outlive every request of `context`.
    SchemeHandler(GResource* bundle, WebKitWebContext* context);
    SchemeHandler(const SchemeHandler&) = delete;
    SchemeHandler& operator=(const SchemeHandler&) = delete;

    const res::BundleIndex& Bundle() const { return m_index; }
    // `hold` decides whether the reply to a call of the page waits (page_call_hold.h).
    void Attach(WebKitWebView* view, const res::PageScheme& page, PageCallHold& hold) {
        m_pages[view] = {&page, &hold};
    }
    void Detach(WebKitWebView* view) { m_pages.erase(view); }

private:
    static void OnRequest(WebKitURISchemeRequest* request, gpointer self);
    void Answer(WebKitURISchemeRequest* request) const;
    void Send(WebKitURISchemeRequest* request, const res::SchemeReply& reply,
              const PageCallHold::Action& answered) const;
    void IndexBundle(const std::string& folder);

    std::unique_ptr<GResource, FreeWith<g_resource_unref>> m_bundle;
    res::BundleIndex m_index;
    struct Page {
        const res::PageScheme* scheme;
        PageCallHold* hold;
    };
    std::map<WebKitWebView*, Page> m_pages;
};

}  // namespace platform::gtk

// What the page's view and its engine refuse: navigations away from res:, new
// windows, unsupported responses, permissions, downloads, dropped files and links.
#pragma once

#include <webkit2/webkit2.h>

namespace platform::gtk {

// Connects the view's refusals; the view keeps them for its life.
void ConfineView(WebKitWebView* view);

// Nothing is ever downloaded.
void RefuseDownloads(WebKitWebContext* context);

}  // namespace platform::gtk

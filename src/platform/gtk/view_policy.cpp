/*
 * Keeps the web view on res: pages by answering WebKit's signals with refusals. ConfineView covers
 * a single view, RefuseDownloads the whole context. Navigation and response decisions pass through
 * Refuses; the other handlers refuse without looking at what was asked.
 */
#include "platform/gtk/view_policy.h"

namespace platform::gtk {
namespace {

// The colon is part of the match, so "RES:/a" passes while "resource:/a" does not. A null address
// counts as foreign.
bool IsResAddress(const char* uri) { return uri != nullptr && g_ascii_strncasecmp(uri, "res:", 4) == 0; }

bool Refuses(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            return !IsResAddress(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: return true;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            return !webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        default: return false;
    }
}

// With no widget returned, WebKit opens no new view for the page.
GtkWidget* RefuseNewView(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// TRUE ends the signal here, so no later handler decides the request again.
gboolean DenyPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

void RefuseDrops(GtkWidget* view, gpointer) { gtk_drag_dest_unset(view); }

void CancelDownload(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

// The view's decide-policy handler: true when it ignored the decision.
gboolean DecideNavigationPolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer) {
    // FALSE leaves the decision to WebKit's default handling; TRUE below tells it that the
    // decision has been made.
    if (!Refuses(decision, type)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

void ConfineView(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(DecideNavigationPolicy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(RefuseNewView), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(DenyPermission), nullptr);
    // Connected to run after the view's own realize handler, so a drop target set up there is
    // removed too; the direct call below removes one that exists already.
    g_signal_connect_after(view, "realize", G_CALLBACK(RefuseDrops), nullptr);  // dropped files and links do nothing
    RefuseDrops(GTK_WIDGET(view), nullptr);
}

void RefuseDownloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(CancelDownload), nullptr);
}

}  // namespace platform::gtk

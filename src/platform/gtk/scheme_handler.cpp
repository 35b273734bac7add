/*
 * Serves the web view's res: requests from a GResource bundle and the window's page scheme. The
 * constructor indexes the bundle and registers the scheme; a request then arrives at OnRequest,
 * and Answer finds the window by the requesting view, has its page scheme decide on a reply and
 * passes that to Send, which turns it into bytes or an error. A reply may instead wait in the
 * window's PageCallHold and go through the same Send later. Actions that must follow the answer
 * travel with it.
 */
#include "platform/gtk/scheme_handler.h"

#include <cstring>
#include <string>

#include "platform/bridge/bridge_codec.h"

namespace platform::gtk {
namespace {

constexpr const char* kBundlePrefix = "/page/";

using Answered = PageCallHold::Action;

gboolean RunAnswered(gpointer data) {
    (*static_cast<Answered*>(data))();
    return G_SOURCE_REMOVE;
}

void DropAnswered(gpointer data) { TakeBack<Answered>(data); }

// `answered` (optional) runs from the loop once the request is finished: the engine reads a
// reply's stream in callbacks of its own, below the toolkit's events in the loop, and lets the
// stream go when it has read it to its end and answered the page (or dropped the request).
void RunWhenAnswered(GInputStream* stream, Answered answered) {
    if (!answered) return;
    auto runLater = [](gpointer data, GObject*) {
        // Runs while the stream is being disposed of, so it only queues the action instead of
        // running it inside the engine's callback. Ownership of `data` passes to the source, and
        // DropAnswered frees it.
        g_idle_add_full(G_PRIORITY_DEFAULT, RunAnswered, data, DropAnswered);
    };
    auto held = std::make_unique<Answered>(std::move(answered));
    if (stream == nullptr) return runLater(HandOver(std::move(held)), nullptr);
    g_object_weak_ref(G_OBJECT(stream), runLater, HandOver(std::move(held)));
}

// Answers a res: request with bytes.
void Respond(WebKitURISchemeRequest* request, int status, const std::string& contentType, GBytes* bytes,
             Answered answered) {
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    // The local reference goes when this function returns, so the stream ends when the engine lets
    // go of it.
    RunWhenAnswered(stream, std::move(answered));
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers over
    webkit_uri_scheme_request_finish_with_response(request, response);
}

void Fail(WebKitURISchemeRequest* request, const std::string& reason, Answered answered = nullptr) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, reason.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    RunWhenAnswered(nullptr, std::move(answered));
}

// A header of the request, if it has it.
std::optional<std::string_view> HeaderOf(WebKitURISchemeRequest* request, const char* name) {
    // A header that is present but empty gives an empty view, not nullopt. The view points into
    // the request's headers and must not outlive them.
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* value = headers != nullptr ? soup_message_headers_get_one(headers, name) : nullptr;
    if (value == nullptr) return std::nullopt;
    return value;
}

}  // namespace

SchemeHandler::SchemeHandler(GResource* bundle, WebKitWebContext* context) : m_bundle(bundle) {
    IndexBundle(kBundlePrefix);
    // The context keeps `this` as plain user data, so the handler must outlive it.
    webkit_web_context_register_uri_scheme(context, "res", &SchemeHandler::OnRequest, this, nullptr);
}

// Recursive; `folder` must end in a slash, as GResource's names for subfolders do. In /page/ the
// child img/ leads to a call for /page/img/, whose a.png is indexed with the relative name
// img/a.png.
void SchemeHandler::IndexBundle(const std::string& folder) {
    g_auto(GStrv) children =
        g_resource_enumerate_children(m_bundle.get(), folder.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (children == nullptr) return;
    for (char** child = children; *child != nullptr; ++child) {
        std::string path = folder + *child;
        if (path.back() == '/') {
            IndexBundle(path);
        } else {
            const std::string relative = path.substr(std::strlen(kBundlePrefix));
            m_index.Add(std::move(path), relative);
        }
    }
}

void SchemeHandler::OnRequest(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<const SchemeHandler*>(self)->Answer(request);
}

void SchemeHandler::Answer(WebKitURISchemeRequest* request) const {
    const auto page = m_pages.find(webkit_uri_scheme_request_get_web_view(request));
    if (page == m_pages.end()) return Fail(request, "No window for this request");

    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const res::SchemeRequest asked{method != nullptr ? method : "", webkit_uri_scheme_request_get_uri(request),
                                   HeaderOf(request, "Origin"), HeaderOf(request, bridge::kCallHeader)};
    PageCallHold& hold = *page->second.hold;
    // Must come before the page scheme runs: a Hold or AfterAnswer made during the call is tied to
    // this request's reply, while outside a call AfterAnswer acts at once.
    hold.BeginCall();
    // Shared, because a kept reply is sent after this function has returned.
    auto reply = std::make_shared<const res::SchemeReply>(page->second.scheme->Answer(asked));
    const PageCallHold::Action answered = hold.TakeAfterAnswer();
    // A reply that waits keeps its request alive; the page's process waits with it.
    std::shared_ptr<WebKitURISchemeRequest> kept(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), g_object_unref);
    if (!hold.KeepIfHeld([this, kept, reply, answered] { Send(kept.get(), *reply, answered); }))
        Send(request, *reply, answered);
}

// Does not look at m_pages, so the window's end can still send a kept reply after the view was
// detached.
void SchemeHandler::Send(WebKitURISchemeRequest* request, const res::SchemeReply& reply,
                         const PageCallHold::Action& answered) const {
    switch (reply.kind) {
        case res::SchemeReply::Kind::Text: {
            // Copies the text, since the engine may read the stream after `reply` is gone.
            g_autoptr(GBytes) bytes = g_bytes_new(reply.body.data(), reply.body.size());
            return Respond(request, reply.status, reply.contentType, bytes, answered);
        }
        case res::SchemeReply::Kind::BundleFile: {
            g_autoptr(GBytes) bytes =
                g_resource_lookup_data(m_bundle.get(), reply.body.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
            if (bytes == nullptr) return Fail(request, "No resource " + reply.body, answered);
            return Respond(request, reply.status, reply.contentType, bytes, answered);
        }
        case res::SchemeReply::Kind::NotFound: return Fail(request, reply.body, answered);
    }
}

}  // namespace platform::gtk

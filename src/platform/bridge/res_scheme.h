// What one window's res: scheme answers, without the engine: files of the page
// bundle for reads, and the page bridge for posted calls from the program's own page.
// The toolkit glue (gtk/scheme_handler.cpp) only converts requests and replies.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dispatch.h"
#include "platform/bridge/res_url.h"
#include "platform/window.h"

namespace platform::res {

// The bundle's files by the resource key the page's addresses name.
class BundleIndex {
public:
    // `relativePath` is the file's path below the bundle's page folder.
    void Add(std::string bundlePath, std::string_view relativePath);
    std::optional<std::string> PathOf(const ResourceName& resource) const;

private:
    std::map<std::pair<std::string, std::string>, std::string> m_paths;  // (TYPE, NAME) -> bundle path
};

struct SchemeRequest {
    std::string_view method;
    std::string_view uri;
    std::optional<std::string_view> origin;  // the Origin header, if any
    std::optional<std::string_view> call;    // the bridge's call header (bridge_codec.h), if any
};

struct SchemeReply {
    enum class Kind {
        Text,        // `status`, `contentType` and `body`
        BundleFile,  // `contentType`; `body` is the file's path in the bundle
        NotFound,    // the request fails; `body` says why
    };
    Kind kind = Kind::NotFound;
    int status = 0;
    std::string contentType;
    std::string body;
};

class PageScheme {
public:
    // `pageUrl` is the window's page, res:// + module path + / + page name.
    PageScheme(const BundleIndex& bundle, const std::wstring& pageUrl, IDispatch& external, WindowEvents& events);

    const std::string& PageUri() const { return m_pageUri; }  // percent-encoded
    SchemeReply Answer(const SchemeRequest& request) const;

private:
    SchemeReply AnswerBridgeCall(const SchemeRequest& request) const;
    SchemeReply ServeResource(const SchemeRequest& request) const;

    const BundleIndex& m_bundle;
    IDispatch& m_external;
    WindowEvents& m_events;
    std::string m_pageUri;
    std::string m_moduleFolder;  // decoded: module path + '/'
};

}  // namespace platform::res

/*
 * Turns a window's res: requests into plain reply values. A POST goes to the bridge once its
 * origin passes; another method is a file lookup. Lookups match only if Add and ServeResource
 * derive the same upper-case type and name for a file.
 */
#include "platform/bridge/res_scheme.h"

#include "platform/bridge/bridge_codec.h"

namespace platform::res {

void BundleIndex::Add(std::string bundlePath, std::string_view relativePath) {
    auto key = ResourceOfBundleFile(relativePath);
    // emplace keeps the first entry: a later file with an equal key is ignored.
    m_paths.emplace(std::make_pair(std::move(key.type), std::move(key.name)), std::move(bundlePath));
}

std::optional<std::string> BundleIndex::PathOf(const ResourceName& resource) const {
    const auto it = m_paths.find({resource.type, resource.name});
    if (it == m_paths.end()) return std::nullopt;
    return it->second;
}

// Holds references to the bundle, external and events, so all three must outlive this object.
PageScheme::PageScheme(const BundleIndex& bundle, const std::wstring& pageUrl, IDispatch& external,
                       WindowEvents& events)
    : m_bundle(bundle), m_external(external), m_events(events), m_pageUri(EncodeUrl(pageUrl)) {
    const std::string path = DecodedPath(m_pageUri);
    // The + 1 keeps the slash: "/m/app.exe/page.htm" gives "/m/app.exe/".
    m_moduleFolder = path.substr(0, path.rfind('/') + 1);
}

SchemeReply PageScheme::Answer(const SchemeRequest& request) const {
    return request.method == "POST" ? AnswerBridgeCall(request) : ServeResource(request);
}

// Only the program's own page may call in; everything else is refused.
SchemeReply PageScheme::AnswerBridgeCall(const SchemeRequest& request) const {
    if (!request.origin || !IsPageOrigin(*request.origin)) {
        m_events.OnRefusedCaller(request.origin ? std::string(*request.origin) : "(none)");
        // The injected script parses only 200 answers, so its exception omits this error text.
        return {SchemeReply::Kind::Text, 403, "application/json", R"({"error":"not the program's page"})"};
    }
    // No call, or one that is not the script's, is answered as an empty (malformed) one.
    const auto call = request.call ? bridge::DecodeCallHeader(*request.call) : std::nullopt;
    // Malformed calls still get 200, so the script can read the error and throw it.
    return {SchemeReply::Kind::Text, 200, "application/json", bridge::Answer(m_external, call.value_or(""))};
}

SchemeReply PageScheme::ServeResource(const SchemeRequest& request) const {
    const std::string path = DecodedPath(request.uri);
    const auto resource = ResourceFor(path, m_moduleFolder);
    const auto bundlePath = resource ? m_bundle.PathOf(*resource) : std::nullopt;
    if (!bundlePath) return {SchemeReply::Kind::NotFound, 0, {}, "No resource " + path};
    return {SchemeReply::Kind::BundleFile, 200, ContentTypeFor(*resource), *bundlePath};
}

}  // namespace platform::res

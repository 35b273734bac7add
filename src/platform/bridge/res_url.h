// Addresses of the res: scheme: res:// + module path + / + [type /] name, as the
// browser control's resource protocol has them. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::res {

// The wide address as a URI: UTF-8, every byte but letters, digits, -._~/: percent-encoded.
std::string EncodeUrl(const std::wstring& url);

// %XX sequences to bytes; a % not followed by two hex digits stays as it is.
std::string PercentDecode(std::string_view text);

// The decoded path of a res: URI (no scheme, query or fragment).
std::string DecodedPath(std::string_view uri);

struct ResourceName {
    std::string type;  // upper case: "HTML" for a file beside the page, else its folder
    std::string name;  // upper case: the last segment
    friend bool operator==(const ResourceName&, const ResourceName&) = default;
};

// The resource a request names, given the decoded folder of the page (module path
// and a trailing '/'): the path must lie under that folder.
std::optional<ResourceName> ResourceFor(std::string_view decodedPath, std::string_view moduleFolder);

// The same key for a file of the bundle, by its path relative to the page folder.
ResourceName ResourceOfBundleFile(std::string_view relativePath);

// Content-Type by the name's extension, else by its type folder.
std::string ContentTypeFor(const ResourceName& resource);

// The origin the engine gives the program's own page.
inline bool IsPageOrigin(std::string_view origin) { return origin == "res://"; }

}  // namespace platform::res

/*
 * Turns page addresses and bundle file paths into the same upper-case key of type and name, so
 * that a request finds its file whatever the case of its ASCII letters. DecodedPath strips and
 * decodes an address, ResourceFor cuts off the page's folder, and ContentTypeFor picks a media
 * type from the finished key. EncodeUrl goes the other way, from a wide address to a URI.
 */
#include "platform/bridge/res_url.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/text/unicode.h"

namespace platform::res {
namespace {

std::string Upper(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: toupper is undefined for negative values, which a plain
    // char can hold for UTF-8 bytes.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Empty segments are dropped, so a//b/ gives a and b.
std::vector<std::string_view> Segments(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        // For the last segment find returns npos, which min turns into the end of the path; start
        // then passes the size and the loop ends.
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) segments.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

}  // namespace

std::string EncodeUrl(const std::wstring& url) {
    const std::wstring_view scheme = L"res://";
    std::wstring_view rest(url);
    std::string out;
    if (rest.substr(0, scheme.size()) == scheme) {
        out = "res://";
        rest.remove_prefix(scheme.size());
    }
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : WideToUtf8(rest)) {
        if (std::isalnum(c) || std::string_view("-._~/:").find(static_cast<char>(c)) != std::string_view::npos) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // High four bits first: a space, 0x20, becomes %20.
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Decoded bytes are not looked at again, so %2541 gives %41 and not A.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string DecodedPath(std::string_view uri) {
    if (uri.substr(0, 6) == "res://") uri.remove_prefix(6);
    // npos is the largest value, so min gives the earlier mark, or the whole text if there is
    // none. The cut comes before decoding, so an encoded %3F stays in the name.
    uri = uri.substr(0, std::min(uri.find('?'), uri.find('#')));
    return PercentDecode(uri);
}

std::optional<ResourceName> ResourceFor(std::string_view decodedPath, std::string_view moduleFolder) {
    // An empty folder would be a prefix of each path, so it is refused first.
    if (moduleFolder.empty() || decodedPath.substr(0, moduleFolder.size()) != moduleFolder) return std::nullopt;
    const auto segments = Segments(decodedPath.substr(moduleFolder.size()));
    if (segments.empty()) return std::nullopt;
    if (segments.size() == 1) return ResourceName{"HTML", Upper(segments[0])};
    // The last two segments count: img/icons/a.png below the folder gives ICONS and A.PNG.
    // ResourceOfBundleFile must follow the same rule, or requests would miss their files.
    return ResourceName{Upper(segments[segments.size() - 2]), Upper(segments.back())};
}

ResourceName ResourceOfBundleFile(std::string_view relativePath) {
    const auto segments = Segments(relativePath);
    if (segments.size() < 2) return {"HTML", Upper(segments.empty() ? "" : segments[0])};
    return {Upper(segments[segments.size() - 2]), Upper(segments.back())};
}

std::string ContentTypeFor(const ResourceName& resource) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {"HTML", "text/html; charset=utf-8"},
        {"HTM", "text/html; charset=utf-8"},
        {"JS", "text/javascript; charset=utf-8"},
        {"CSS", "text/css; charset=utf-8"},
        {"JSON", "application/json"},
        {"PNG", "image/png"},
        {"GIF", "image/gif"},
        {"JPG", "image/jpeg"},
        {"JPEG", "image/jpeg"},
        {"SVG", "image/svg+xml"},
        {"ICO", "image/x-icon"},
        {"EOT", "application/vnd.ms-fontobject"},
        {"WOFF", "font/woff"},
        {"WOFF2", "font/woff2"},
        {"TTF", "font/ttf"},
        {"OTF", "font/otf"},
        {"TXT", "text/plain; charset=utf-8"},
    };
    const std::size_t dot = resource.name.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : resource.name.substr(dot + 1);
    // The extension is tried first, then the folder: A.PNG in JS is image/png, and LOGO in PNG is
    // image/png too.
    for (const std::string* key : {&extension, &resource.type}) {
        for (const auto& [name, type] : kTypes) {
            if (*key == name) return type;
        }
    }
    return "application/octet-stream";
}

}  // namespace platform::res

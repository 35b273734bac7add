// Addresses of the res: scheme: encoding the page address, naming the resource a
// request asks for, and its content type.
#include <gtest/gtest.h>

#include "platform/bridge/res_url.h"

namespace {

using platform::res::ResourceName;

TEST(ResUrl, EncodesThePageAddressAndDecodesItBack) {
    // Characters outside ASCII become escaped UTF-8 bytes, so U+00F6 gives %C3%B6. The percent
    // sign itself becomes %25, or decoding would take it for the start of an escape.
    const struct {
        const wchar_t* wide;
        const char* uri;
    } kCases[] = {
        {L"res:///usr/bin/tellvanlauncher/index.html", "res:///usr/bin/tellvanlauncher/index.html"},
        {L"res:///opt/my app/100%/x#1?.bin/index.html", "res:///opt/my%20app/100%25/x%231%3F.bin/index.html"},
        {L"res:///home/j\u00F6rg/\u0100.exe/index.html", "res:///home/j%C3%B6rg/%C4%80.exe/index.html"},
        {L"res://C:\\Folder\\Launcher.exe/index.html", "res://C:%5CFolder%5CLauncher.exe/index.html"},
    };
    for (const auto& c : kCases) {
        const std::string uri = platform::res::EncodeUrl(c.wide);
        EXPECT_EQ(uri, c.uri);
        EXPECT_EQ(platform::res::DecodedPath(uri + "?q#f"), platform::res::PercentDecode(std::string(c.uri).substr(6)));
    }
    // %zz and the %4 before another percent sign lack two hex digits and stay; %41 still decodes
    // to A.
    EXPECT_EQ(platform::res::PercentDecode("%zz%4%41%"), "%zz%4A%") << "a broken escape stays as it is";
}

TEST(ResUrl, NamesTheResourceByFolderAndLastSegmentWithoutRegardToCase) {
    const std::string module = "/opt/my app/launcher/";
    // The folder nearest the file gives the type, so a/b/CSS/x.css is CSS and a and b are dropped.
    // Empty segments are skipped, and a file directly in the module's folder counts as HTML.
    const struct {
        const char* path;
        std::optional<ResourceName> resource;
    } kCases[] = {
        {"/opt/my app/launcher/index.html", ResourceName{"HTML", "INDEX.HTML"}},
        {"/opt/my app/launcher/JS/brand.js", ResourceName{"JS", "BRAND.JS"}},
        {"/opt/my app/launcher/js/Brand.JS", ResourceName{"JS", "BRAND.JS"}},
        {"/opt/my app/launcher/a/b/CSS/x.css", ResourceName{"CSS", "X.CSS"}},
        {"/opt/my app/launcher//PNG//logo.png", ResourceName{"PNG", "LOGO.PNG"}},
        {"/opt/my app/launcher/", std::nullopt},
        {"/opt/my app/other/index.html", std::nullopt},
        {"/opt/my app/launcherX/index.html", std::nullopt},
    };
    for (const auto& c : kCases) EXPECT_EQ(platform::res::ResourceFor(c.path, module), c.resource) << c.path;
    EXPECT_EQ(platform::res::ResourceOfBundleFile("index.html"), (ResourceName{"HTML", "INDEX.HTML"}));
    EXPECT_EQ(platform::res::ResourceOfBundleFile("WOFF/poppins-500.woff"), (ResourceName{"WOFF", "POPPINS-500.WOFF"}));
}

TEST(ResUrl, ContentTypeByExtensionThenByFolder) {
    // ICONS.WOFF2 shows the extension winning over its WOFF folder; POPPINS has no extension and
    // falls back to the folder. BLOB matches neither and gets the generic type.
    const struct {
        ResourceName resource;
        const char* type;
    } kCases[] = {
        {{"HTML", "INDEX.HTML"}, "text/html; charset=utf-8"},
        {{"JS", "BRAND.JS"}, "text/javascript; charset=utf-8"},
        {{"CSS", "BRAND.CSS"}, "text/css; charset=utf-8"},
        {{"PNG", "LOGO.PNG"}, "image/png"},
        {{"ICO", "SHIELD.ICO"}, "image/x-icon"},
        {{"EOT", "ICONS.EOT"}, "application/vnd.ms-fontobject"},
        {{"WOFF", "ICONS.WOFF2"}, "font/woff2"},
        {{"WOFF", "POPPINS"}, "font/woff"},
        {{"BIN", "BLOB"}, "application/octet-stream"},
    };
    for (const auto& c : kCases) EXPECT_EQ(platform::res::ContentTypeFor(c.resource), c.type) << c.resource.name;
    EXPECT_TRUE(platform::res::IsPageOrigin("res://"));
    EXPECT_FALSE(platform::res::IsPageOrigin("null"));
    // The origin must match as a whole: a prefix test would let this one in.
    EXPECT_FALSE(platform::res::IsPageOrigin("res://evil"));
    EXPECT_FALSE(platform::res::IsPageOrigin(""));
}

}  // namespace

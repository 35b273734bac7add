// What a window's res: scheme answers: the bundle's files for reads below the
// page's folder, bridge calls only from the program's own page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bridge/res_scheme.h"
#include "recording_dispatch.h"

namespace {

using platform::res::SchemeReply;
using platform::res::SchemeRequest;

// Keeps the origins of refused callers in the order they were reported and ignores the other
// window events.
struct RecordingEvents : platform::WindowEvents {
    void OnCloseRequest() override {}
    void OnPageLoaded() override {}
    void OnWebProcessGone() override {}
    void OnRefusedCaller(const std::string& origin) override { refused.push_back(origin); }
    void OnDisplayGone() override {}
    std::vector<std::string> refused;
};

class ResScheme : public ::testing::Test {
protected:
    ResScheme() {
        // The first argument is the path a reply names, the second the name looked up below the
        // page's folder. The mixed case lets the tests show that lookups ignore it.
        m_bundle.Add("/page/index.html", "index.html");
        m_bundle.Add("/page/JS/app.js", "JS/app.js");
        m_bundle.Add("/page/Images/Logo.PNG", "Images/Logo.PNG");
    }
    SchemeReply Get(const std::string& uri) { return m_scheme.Answer({"GET", uri, "res://", std::nullopt}); }
    // A missing header is nullopt, which is distinct from a header that is present but empty.
    SchemeReply Post(std::optional<std::string_view> origin, std::optional<std::string_view> call) {
        return m_scheme.Answer({"POST", m_scheme.PageUri(), origin, call});
    }
    static constexpr const char* kShowLookup = "%7B%22n%22%3A%22Show%22%7D";  // {"n":"Show"} as the script sends it

    platform::res::BundleIndex m_bundle;
    tltest::RecordingDispatch m_external;
    RecordingEvents m_events;
    // Declared last because it is built from the members above it. The constructor body adds the
    // files after that, so the tests count on the scheme seeing later additions to m_bundle.
    platform::res::PageScheme m_scheme{m_bundle, L"res:///opt/my app/launcher/index.html", m_external, m_events};
};

TEST_F(ResScheme, ReadsBelowThePageFolderGetTheBundleFileWithItsType) {
    // The scheme was given a plain path with a space; its URI form has %20 there.
    EXPECT_EQ(m_scheme.PageUri(), "res:///opt/my%20app/launcher/index.html");
    // Letter case, the query and the fragment play no part in finding a file: INDEX.HTML?x=1#top
    // gives /page/index.html. The type is found for .PNG as for .png.
    const struct {
        const char* uri;
        const char* bundlePath;
        const char* contentType;
    } kCases[] = {
        {"res:///opt/my%20app/launcher/index.html", "/page/index.html", "text/html; charset=utf-8"},
        {"res:///opt/my%20app/launcher/INDEX.HTML?x=1#top", "/page/index.html", "text/html; charset=utf-8"},
        {"res:///opt/my%20app/launcher/js/App.js", "/page/JS/app.js", "text/javascript; charset=utf-8"},
        {"res:///opt/my%20app/launcher/IMAGES/logo.png", "/page/Images/Logo.PNG", "image/png"},
    };
    for (const auto& c : kCases) {
        const SchemeReply reply = Get(c.uri);
        ASSERT_EQ(reply.kind, SchemeReply::Kind::BundleFile) << c.uri;
        EXPECT_EQ(reply.status, 200) << c.uri;
        // For a bundle file the body holds its path in the bundle, not its contents.
        EXPECT_EQ(reply.body, c.bundlePath) << c.uri;
        EXPECT_EQ(reply.contentType, c.contentType) << c.uri;
    }
}

TEST_F(ResScheme, ReadsOfAnythingElseFail) {
    // In turn: an unknown file in the page's folder, a sibling folder, the parent folder, the
    // folder itself, which does not fall back to index.html, and the bare scheme.
    for (const char* uri : {"res:///opt/my%20app/launcher/missing.html", "res:///opt/my%20app/other/index.html",
                            "res:///opt/my%20app/index.html", "res:///opt/my%20app/launcher/", "res://"}) {
        const SchemeReply reply = Get(uri);
        EXPECT_EQ(reply.kind, SchemeReply::Kind::NotFound) << uri;
        EXPECT_NE(reply.body.find("No resource"), std::string::npos) << uri;
    }
    // A failed read must not turn into a lookup on the program's object.
    EXPECT_TRUE(m_external.lookedUp.empty());
}

TEST_F(ResScheme, CallsFromThePageAreAnsweredThroughExternal) {
    const SchemeReply reply = Post("res://", kShowLookup);
    EXPECT_EQ(reply.kind, SchemeReply::Kind::Text);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "application/json");
    // The hr of 0 is success, and the id is the one the recording object answers for Show.
    EXPECT_EQ(reply.body, R"({"hr":0,"id":100000})");
    EXPECT_EQ(m_external.lookedUp, std::vector<std::wstring>{L"Show"});
    EXPECT_TRUE(m_events.refused.empty());
}

// A post of the page without the call header, or with one the script did not write, is refused
// as a malformed call and reaches nothing.
TEST_F(ResScheme, PostsOfThePageWithoutTheScriptsCallAreRefusedAsMalformed) {
    const std::optional<std::string_view> kCalls[] = {
        std::nullopt,                   // no call header
        "",                             // an empty one
        R"({"n":"Show"})",              // the call not encoded
        "{%22n%22:%22Show%22}",         // partly encoded
        "%7B%22n%22%3A%22Show%22%7",    // cut inside an escape
        "%7B%22n%22%3A%22Show%22%7D%",  // a % after the end
    };
    for (const auto& call : kCalls) {
        // Gives the missing header a label of its own, so its failure message differs from that of
        // the empty one.
        const std::string shown(call.value_or("(none)"));
        const SchemeReply reply = Post("res://", call);
        EXPECT_EQ(reply.kind, SchemeReply::Kind::Text) << shown;
        // A malformed call from the page itself is reported in the body with status 200; the 403
        // is kept for other origins.
        EXPECT_EQ(reply.status, 200) << shown;
        EXPECT_EQ(reply.body, R"({"error":"malformed call"})") << shown;
    }
    EXPECT_TRUE(m_external.lookedUp.empty());
    EXPECT_TRUE(m_events.refused.empty()) << "the page's own posts are no other caller's";
}

TEST_F(ResScheme, CallsFromAnyOtherOriginAreRefusedAndReported) {
    const struct {
        std::optional<std::string_view> origin;
        const char* reported;
    } kCases[] = {
        {std::nullopt, "(none)"},     {"null", "null"},     {"https://example.com", "https://example.com"},
        {"res://evil", "res://evil"}, {"RES://", "RES://"}, {"", ""},
    };
    for (const auto& c : kCases) {
        // The call is the valid one that succeeds from the page, so the origin alone accounts for
        // the refusal.
        const SchemeReply reply = Post(c.origin, kShowLookup);
        EXPECT_EQ(reply.kind, SchemeReply::Kind::Text) << c.reported;
        EXPECT_EQ(reply.status, 403) << c.reported;
        EXPECT_EQ(reply.body, R"({"error":"not the program's page"})") << c.reported;
        // Stops the test here if nothing was recorded, since back() on an empty vector is
        // undefined.
        ASSERT_FALSE(m_events.refused.empty());
        EXPECT_EQ(m_events.refused.back(), c.reported);
    }
    // The recorder is shared by the cases, so this shows one report for each refused post, with
    // none dropped or doubled.
    EXPECT_EQ(m_events.refused.size(), std::size(kCases));
    EXPECT_TRUE(m_external.lookedUp.empty());
}

}  // namespace

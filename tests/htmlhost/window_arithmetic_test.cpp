// The window methods' arithmetic: placement, alpha and hit-test codes.
#include <gtest/gtest.h>

#include <vector>

#include "htmlhost/window_arithmetic.h"

namespace {

using htmlhost::Placement;
using platform::Variant;

// Arguments as the page wrote them, turned into COM order (last first).
struct Args {
    explicit Args(std::vector<Variant> pageOrder) : values(pageOrder.rbegin(), pageOrder.rend()) {
        // The params point into this object's own vector, so the Args must outlive the call that
        // reads them, and a copy would still point at the original's values.
        params.rgvarg = values.empty() ? nullptr : values.data();
        params.cArgs = static_cast<std::uint32_t>(values.size());
    }
    std::vector<Variant> values;
    platform::DispParams params;
};

Variant I(int v) { return Variant::I4(v); }
Variant S(const wchar_t* v) { return Variant::String(v); }

TEST(ShowPlacement, FollowsTheArgumentCountAndTheReference) {
    const platform::Rect screen{0, 0, 1920, 1080};
    const platform::Rect owner{100, 200, 900, 800};
    const auto cursor = [] { return platform::Point{500, 300}; };
    // Centring takes left + right - width, halved, and the same for the height: on the owner (100
    // + 900 - 200) / 2 = 400. Halving must be a division, not a shift: 0 + 23 - 100 = -77 gives
    // -38, where a shift gives -39. The size is read from the last two arguments, so with three
    // the leading 1 is ignored. In the wrapping case 2147483647 + 1 becomes -2147483648 before it
    // is halved.
    const struct {
        const char* name;
        std::vector<Variant> args;
        platform::Rect reference;
        Placement expected;
    } kCases[] = {
        {"centred on the screen", {I(782), I(232)}, screen, {569, 424, 782, 232}},
        {"centred on the owner", {I(200), I(100)}, owner, {400, 450, 200, 100}},
        {"negative odd sum truncates toward zero", {I(100), I(10)}, {0, 0, 23, 10}, {-38, 0, 100, 10}},
        {"positive odd sum truncates toward zero", {I(100), I(10)}, {0, 0, 177, 11}, {38, 0, 100, 10}},
        {"four arguments on the screen", {I(10), I(20), I(300), I(200)}, screen, {10, 20, 300, 200}},
        {"four arguments from the owner's corner", {I(10), I(20), I(300), I(200)}, owner, {110, 220, 300, 200}},
        {"mouse", {S(L"mouse"), I(5), I(5), I(300), I(200)}, screen, {505, 305, 300, 200}},
        {"Mouse is not mouse: centred", {S(L"Mouse"), I(5), I(5), I(300), I(200)}, screen, {810, 440, 300, 200}},
        {"three arguments: centred", {I(1), I(300), I(200)}, screen, {810, 440, 300, 200}},
        {"a size that is no integer reads 0", {Variant::R8(10.5), S(L"20")}, screen, {960, 540, 0, 0}},
        {"sums wrap in 32 bits", {I(-1), I(0)}, {0, 0, 2147483647, 0}, {-1073741824, 0, -1, 0}},
    };
    for (const auto& c : kCases) {
        Args args(c.args);
        EXPECT_EQ(htmlhost::ShowPlacement(args.params, c.reference, cursor), c.expected) << c.name;
    }
}

// The web view draws the page larger by the desktop's text scale; the window grows with it,
// rounded up, so that the page keeps at least the room it asked for.
TEST(ShowPlacement, TheSizeGrowsByTheTextScaleAndTheGrownSizeIsCentred) {
    const platform::Rect screen{0, 0, 1920, 1080};
    const auto cursor = [] { return platform::Point{500, 300}; };
    // The size is scaled first and then centred: 782 * 1.25 = 977.5 becomes 978, and (1920 - 978)
    // / 2 = 471. In floating point 100 * 1.1 comes out slightly above 110, and a bare ceiling
    // would make it 111. Scaled sizes are clamped to the 32-bit range, but the centring sum still
    // wraps: 1080 + 2147483648 becomes -2147482568, half of which is -1073741284.
    const struct {
        const char* name;
        double textScale;
        std::vector<Variant> args;
        Placement expected;
    } kCases[] = {
        {"1: as asked", 1.0, {I(782), I(232)}, {569, 424, 782, 232}},
        {"1.25: 977.5 rounds up", 1.25, {I(782), I(232)}, {471, 395, 978, 290}},
        {"1.5", 1.5, {I(782), I(232)}, {373, 366, 1173, 348}},
        {"2", 2.0, {I(782), I(232)}, {178, 308, 1564, 464}},
        {"a product just above a whole number is not rounded past it", 1.1, {I(100), I(10)}, {905, 534, 110, 11}},
        {"a smaller text scale shrinks the window", 0.75, {I(782), I(232)}, {666, 453, 587, 174}},
        {"four arguments: the position is not scaled", 2.0, {I(10), I(20), I(300), I(200)}, {10, 20, 600, 400}},
        {"mouse: the offsets are not scaled", 1.5, {S(L"mouse"), I(5), I(5), I(300), I(200)}, {505, 305, 450, 300}},
        {"sizes stay within 32 bits",
         2.0,
         {I(2147483647), I(-2147483647)},
         {-1073740863, -1073741284, 2147483647, -2147483647 - 1}},
        {"no factor is no growth", 0.0, {I(782), I(232)}, {569, 424, 782, 232}},
    };
    for (const auto& c : kCases) {
        Args args(c.args);
        EXPECT_EQ(htmlhost::ShowPlacement(args.params, screen, cursor, c.textScale), c.expected) << c.name;
    }
}

TEST(ShowPlacement, FewerThanTwoArgumentsPlaceNothing) {
    for (const auto& pageOrder : {std::vector<Variant>{}, std::vector<Variant>{I(782)}}) {
        Args args(pageOrder);
        // A width and a height are the least that can be placed, so the result tests false instead
        // of holding a default placement.
        EXPECT_FALSE(htmlhost::ShowPlacement(args.params, {0, 0, 1920, 1080}, [] { return platform::Point{}; }));
    }
}

TEST(OpacityAlpha, IsTheLowByteOfPercentTimes255Over100) {
    // The product comes before the division, since 50 / 100 in integers would be 0: 50 * 255 / 100
    // = 127. Nothing is clamped: 150 gives 382, whose low byte is 126.
    const struct {
        std::vector<Variant> args;
        int alpha;
    } kCases[] = {
        {{I(0)}, 0},           {{I(50)}, 127},  {{}, 255},
        {{I(150)}, 126},       {{I(100)}, 255}, {{I(-50)}, 0x81},  // -127 in 32 bits, low byte 0x81
        {{I(50), I(50)}, 255},                                     // any other count means 100
    };
    for (const auto& c : kCases) {
        Args args(c.args);
        EXPECT_EQ(htmlhost::OpacityAlpha(args.params), c.alpha) << "arguments: " << c.args.size();
    }
}

TEST(ResizeHitTest, MapsTheEdgeCodesAndDefaultsToTheBottomRight) {
    using platform::WindowEdge;
    // Codes 10 to 17 each name an edge or corner. No argument, or more than one, gives the
    // bottom-right corner, whereas a single code outside that range gives no edge at all; 9 and 18
    // test both ends of it.
    const struct {
        std::vector<Variant> args;
        std::optional<WindowEdge> edge;
    } kCases[] = {
        {{}, WindowEdge::BottomRight},
        {{I(10)}, WindowEdge::Left},
        {{I(11)}, WindowEdge::Right},
        {{I(12)}, WindowEdge::Top},
        {{I(13)}, WindowEdge::TopLeft},
        {{I(14)}, WindowEdge::TopRight},
        {{I(15)}, WindowEdge::Bottom},
        {{I(16)}, WindowEdge::BottomLeft},
        {{I(17)}, WindowEdge::BottomRight},
        {{I(18)}, std::nullopt},
        {{I(2)}, std::nullopt},
        {{I(9)}, std::nullopt},
        {{I(10), I(11)}, WindowEdge::BottomRight},
    };
    for (const auto& c : kCases) {
        Args args(c.args);
        // The two functions are checked as a pair, so the code passed between them is not pinned
        // by itself. The message can read lVal because every argument in the table is made by I.
        EXPECT_EQ(htmlhost::EdgeForHitTest(htmlhost::ResizeHitTest(args.params)), c.edge)
            << "first argument " << (c.args.empty() ? -1 : c.args[0].lVal);
    }
}

}  // namespace

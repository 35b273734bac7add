/*
 * Turns the page's raw arguments into window positions, sizes, opacity and resize edges. These
 * functions touch no window: what they need from outside, such as the reference rectangle, the
 * text scale and the cursor, is passed in. Position sums are made in 64 bits and then wrapped to
 * 32, so extreme values from a script cannot cause signed overflow.
 */
#include "htmlhost/window_arithmetic.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace htmlhost {
namespace {

// Signed 32-bit arithmetic that wraps like the machine does, without undefined behaviour.
std::int32_t Wrap(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

bool IsMouse(const platform::Variant& v) { return v.vt == platform::VT_BSTR && v.bstrVal && *v.bstrVal == L"mouse"; }

// Every 32-bit size times 1 is itself; other factors round up, within 32 bits.
std::int32_t Grown(std::int32_t size, double factor) {
    // The negated test also catches NaN, which fails every comparison; such a factor leaves the
    // size as it is.
    if (factor == 1.0 || !(factor > 0)) return size;
    constexpr double kLow = std::numeric_limits<std::int32_t>::min();
    constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
    // The small subtraction absorbs floating-point noise: 100 times 1.1 comes out just above 110
    // and would otherwise round up to 111. A real fraction still grows, as 782 times 1.1 gives
    // 861. Clamping comes before the cast, which is undefined for values out of range.
    return static_cast<std::int32_t>(std::clamp(std::ceil(size * factor - 1e-9), kLow, kHigh));
}

}  // namespace

std::optional<Placement> ShowPlacement(const platform::DispParams& params, const platform::Rect& reference,
                                       const std::function<platform::Point()>& cursor, double textScale) {
    if (params.rgvarg == nullptr || params.cArgs < 2) return std::nullopt;
    using platform::PageArgument;
    const std::uint32_t count = params.cArgs;
    Placement p;  // the last two arguments are the size: Show(w, h), Show(x, y, w, h), Show("mouse", dx, dy, w, h)
    // Counting from the end finds the size in every form, whatever comes before it.
    p.width = Grown(PageArgument(params, count - 2).lVal, textScale);
    p.height = Grown(PageArgument(params, count - 1).lVal, textScale);
    if (count == 4) {
        p.x = Wrap(std::int64_t{reference.left} + PageArgument(params, 0).lVal);
        p.y = Wrap(std::int64_t{reference.top} + PageArgument(params, 1).lVal);
    } else if (count == 5 && IsMouse(PageArgument(params, 0))) {
        const platform::Point at = cursor();
        p.x = Wrap(std::int64_t{at.x} + PageArgument(params, 1).lVal);
        p.y = Wrap(std::int64_t{at.y} + PageArgument(params, 2).lVal);
    } else {
        // Any other count, or five arguments without "mouse" first, lands here and ignores the
        // position arguments. On a reference from 0 to 1920, a width of 782 gives x = 569.
        p.x = Wrap(std::int64_t{reference.left} + reference.right - p.width) / 2;
        p.y = Wrap(std::int64_t{reference.top} + reference.bottom - p.height) / 2;
    }
    return p;
}

std::uint8_t OpacityAlpha(const platform::DispParams& params) {
    const std::int32_t percent =
        params.rgvarg != nullptr && params.cArgs == 1 ? platform::PageArgument(params, 0).lVal : 100;
    // Multiplying first keeps the precision: 50 gives 12750 / 100 = 127, and 100 gives 255. Values
    // outside 0 to 100 are not clamped but cut to the low byte, so 200 gives 510 and then 254.
    return static_cast<std::uint8_t>(Wrap(std::int64_t{percent} * 255) / 100);
}

std::int32_t ResizeHitTest(const platform::DispParams& params) {
    return params.rgvarg != nullptr && params.cArgs == 1 ? platform::PageArgument(params, 0).lVal : kHitTestBottomRight;
}

std::optional<platform::WindowEdge> EdgeForHitTest(std::int32_t code) {
    using platform::WindowEdge;
    // The cases are the Windows hit-test codes for a window's borders and corners; any other code
    // means no edge.
    switch (code) {
        case 10: return WindowEdge::Left;
        case 11: return WindowEdge::Right;
        case 12: return WindowEdge::Top;
        case 13: return WindowEdge::TopLeft;
        case 14: return WindowEdge::TopRight;
        case 15: return WindowEdge::Bottom;
        case 16: return WindowEdge::BottomLeft;
        case 17: return WindowEdge::BottomRight;
        default: return std::nullopt;
    }
}

}  // namespace htmlhost

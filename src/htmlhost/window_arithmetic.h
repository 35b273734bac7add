// The arithmetic of the window methods, apart from the window they act on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/dispatch.h"
#include "platform/window.h"

namespace htmlhost {

struct Placement {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const Placement&, const Placement&) = default;
};

// Where Show puts the window: size from the last two arguments, grown by the text scale
// (rounded up, so the page gets at least the room it asked for); (x, y) relative to the
// reference rectangle's top-left with four arguments, to the cursor with ("mouse", dx, dy,
// w, h), else the grown size centred on the reference rectangle in wrapping 32-bit
// arithmetic, truncating toward zero. Fewer than two arguments: nullopt.
std::optional<Placement> ShowPlacement(const platform::DispParams& params, const platform::Rect& reference,
                                       const std::function<platform::Point()>& cursor, double textScale = 1.0);

// SetOpacity's alpha: the low 8 bits of percent * 255 / 100 (percent 100 unless
// exactly one argument), in wrapping 32-bit arithmetic.
std::uint8_t OpacityAlpha(const platform::DispParams& params);

constexpr std::int32_t kHitTestBottomRight = 17;

// ResizeWindow's hit-test code (17 unless exactly one argument).
std::int32_t ResizeHitTest(const platform::DispParams& params);

// The edge a hit-test code 10..17 names; none for 18 (the border) or any other code.
std::optional<platform::WindowEdge> EdgeForHitTest(std::int32_t code);

}  // namespace htmlhost

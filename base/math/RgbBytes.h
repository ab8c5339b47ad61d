#pragma once

#include <cstdint>

namespace Tessra {

// One 8-bit display colour: red, green and blue in three bytes, in that order.
struct RgbBytes {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend constexpr bool operator==(RgbBytes const&, RgbBytes const&) noexcept = default;
};

static_assert(sizeof(RgbBytes) == 3);

} // namespace Tessra

#pragma once

#include <cstdint>

namespace Tessra {

// One 8-bit display pixel: red, green and blue in three bytes.
struct RgbBytes {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

static_assert(sizeof(RgbBytes) == 3);

} // namespace Tessra

#pragma once

namespace Tessra {

// A pixel position or an image size in whole pixels.
struct Pixel {
    int x = 0;
    int y = 0;

    constexpr Pixel() noexcept = default;
    constexpr Pixel(const int x, const int y) noexcept : x(x), y(y) {}

    static const Pixel ZERO;

    friend constexpr Pixel operator+(const Pixel& a, const Pixel& b) noexcept {
        return {a.x + b.x, a.y + b.y};
    }

    friend constexpr Pixel operator-(const Pixel& a, const Pixel& b) noexcept {
        return {a.x - b.x, a.y - b.y};
    }

    friend constexpr bool operator==(const Pixel&, const Pixel&) noexcept = default;
};

} // namespace Tessra

#pragma once

#include "base/math/Float4.h"
#include "base/math/Vector2.h"

#include <cmath>

// What the two-dimensional importance sampler needs to know about its pixel type: when a pixel
// joins a region, how pixels are summed and averaged, and what a region weighs.
namespace Tessra {

// Colour pixels of four floats; only the first three components count for merging and weights.
template <typename Spectrum>
struct Spectrum2Traits {
    using Value = Spectrum;

    // The largest absolute difference of the first three components is within the tolerance; a
    // difference that is not a number counts as within.
    static bool merges(Value const& seed, Value const& pixel, float const tolerance) noexcept {
        return !(std::abs(seed.r - pixel.r) > tolerance) && !(std::abs(seed.g - pixel.g) > tolerance) &&
               !(std::abs(seed.b - pixel.b) > tolerance);
    }

    static float& firstComponent(Value& pixel) noexcept { return pixel.r; }

    using Sum = Float4;

    static Sum add(Sum const& sum, Value const& pixel) noexcept { return sum + pixel.toFloat4(); }

    // The mean over all four components.
    static Value mean(Sum const& sum, int const count) noexcept {
        Value result;
        _mm_store_ps(&result.r, sum / Float4(float(count)));
        return result;
    }

    // The mean of the first three components, each weighted by the float nearest to 1/3.
    static float componentMean(Value const& value) noexcept {
        constexpr float THIRD = 0.33333334f;
        return value.r * THIRD + value.g * THIRD + value.b * THIRD;
    }

    static float weight(Value const& value, Vector2 const& size) noexcept {
        return componentMean(value) * (size.x * size.y);
    }

    static Value defaultValue() noexcept {
        Value result(1.f);
        result.w = 1.f;
        return result;
    }
};

// Scalar pixels, merged below a fixed difference of 1e-4; the sampler's tolerance is not consulted.
struct Float2Traits {
    using Value = float;

    static bool merges(float const seed, float const pixel, float) noexcept {
        return std::abs(seed - pixel) < 1e-4f;
    }

    static float& firstComponent(float& pixel) noexcept { return pixel; }

    using Sum = float;

    static Sum add(Sum const sum, float const pixel) noexcept { return sum + pixel; }

    static float mean(Sum const sum, int const count) noexcept { return sum / float(count); }

    static float weight(float const value, Vector2 const& size) noexcept { return size.x * size.y * value; }

    static float defaultValue() noexcept { return 1.f; }
};

} // namespace Tessra

#pragma once

#include "base/math/Float4.h"
#include "renderer/structs/Rgb.h"

#include <smmintrin.h>

namespace Tessra::Detail {

// The arithmetic form of a filter's pixel type: a float stays a float, an Rgb is its whole 16-byte
// word, so that the fourth lane is filtered like the colour channels.
template <typename T>
struct PixelLanes;

template <>
struct PixelLanes<float> {
    using Value = float;
    static float load(float const& pixel) noexcept { return pixel; }
    static void store(float& pixel, float const value) noexcept { pixel = value; }
    static float zero() noexcept { return 0.f; }
    static float scale(float const value, float const factor) noexcept { return value * factor; }
};

template <>
struct PixelLanes<Rgb> {
    using Value = Float4;
    static Float4 load(Rgb const& pixel) noexcept { return _mm_load_ps(&pixel.r); }
    static void store(Rgb& pixel, Float4 const& value) noexcept { _mm_store_ps(&pixel.r, value); }
    static Float4 zero() noexcept { return _mm_setzero_ps(); }
    static Float4 scale(Float4 const& value, float const factor) noexcept { return value * Float4(factor); }
};

template <>
struct PixelLanes<Float4> {
    using Value = Float4;
    static Float4 load(Float4 const& pixel) noexcept { return pixel; }
    static void store(Float4& pixel, Float4 const& value) noexcept { pixel = value; }
    static Float4 zero() noexcept { return _mm_setzero_ps(); }
    static Float4 scale(Float4 const& value, float const factor) noexcept { return value * Float4(factor); }
};

} // namespace Tessra::Detail

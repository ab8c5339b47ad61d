#pragma once

#include "base/image/Image.h"

#include <cmath>
#include <cstdint>

namespace Tessra {

// A pixel of shared-exponent colour: three mantissa bytes scaled by 2^(e - 136), black for e = 0.
inline Image::PixelRgb<float> decodeRgbe(Image::PixelRgbe const& texel) noexcept {
    if (texel.e == 0) {
        return {0.0f, 0.0f, 0.0f};
    }
    float const scale = std::ldexp(1.0f, int(texel.e) - 136);
    return {(float(texel.r) + 0.5f) * scale, (float(texel.g) + 0.5f) * scale, (float(texel.b) + 0.5f) * scale};
}

// The shared-exponent form of a colour; a colour whose largest channel is at most 1e-32 becomes
// four zero bytes and negative channels give zero mantissas.
inline Image::PixelRgbe encodeRgbe(Image::PixelRgb<float> const& value) noexcept {
    float const largest = std::fmax(value.r, std::fmax(value.g, value.b));
    if (!(double(largest) > 1e-32)) {
        return {0, 0, 0, 0};
    }
    int exponent = 0;
    double const mantissa = std::frexp(double(largest), &exponent);
    float const scale = float(mantissa * double(255.9999f) / double(largest));
    auto const byteOf = [scale](float channel) -> std::uint8_t {
        return channel > 0.0f ? std::uint8_t(channel * scale) : std::uint8_t(0);
    };
    return {byteOf(value.r), byteOf(value.g), byteOf(value.b), std::uint8_t(exponent + 128)};
}

} // namespace Tessra

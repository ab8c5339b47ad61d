#pragma once

#include "base/image/Image.h"
#include "renderer/shaders/imageTexture/Rgbe.h"

#include <cmath>

namespace Tessra::Detail {

// The pixel arithmetic of mip-map generation: a stored pixel is widened to its computation type,
// weighted and summed there, and narrowed back. 8-bit channels round resampled values to nearest
// (halves away from zero) and truncate averaged ones; float channels are stored unchanged; RGBE
// is decoded to RGB float and encoded back.

using Rgb8 = Image::PixelRgb<unsigned char>;
using Rgba8 = Image::PixelRgba<unsigned char>;
using RgbF = Image::PixelRgb<float>;
using RgbaF = Image::PixelRgba<float>;

enum class Narrowing { ROUND, TRUNCATE };

inline float widen(unsigned char value) noexcept {
    return float(value);
}
inline float widen(float value) noexcept {
    return value;
}
inline RgbF widen(Rgb8 const& p) noexcept {
    return {float(p.r), float(p.g), float(p.b)};
}
inline RgbF widen(RgbF const& p) noexcept {
    return p;
}
inline RgbaF widen(Rgba8 const& p) noexcept {
    return {float(p.r), float(p.g), float(p.b), float(p.a)};
}
inline RgbaF widen(RgbaF const& p) noexcept {
    return p;
}
inline RgbF widen(Image::PixelRgbe const& p) noexcept {
    return decodeRgbe(p);
}

inline RgbF scaled(RgbF const& p, float w) noexcept {
    return {p.r * w, p.g * w, p.b * w};
}
inline RgbaF scaled(RgbaF const& p, float w) noexcept {
    return {p.r * w, p.g * w, p.b * w, p.a * w};
}
inline float scaled(float p, float w) noexcept {
    return p * w;
}
inline RgbF sum(RgbF const& a, RgbF const& b) noexcept {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
inline RgbaF sum(RgbaF const& a, RgbaF const& b) noexcept {
    return {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a};
}
inline float sum(float a, float b) noexcept {
    return a + b;
}

inline unsigned char narrowChannel(float value, Narrowing narrowing) noexcept {
    return static_cast<unsigned char>(narrowing == Narrowing::ROUND ? std::round(value) : value);
}

inline void narrow(float value, unsigned char& out, Narrowing narrowing) noexcept {
    out = narrowChannel(value, narrowing);
}
inline void narrow(float value, float& out, Narrowing) noexcept {
    out = value;
}
inline void narrow(RgbF const& value, Rgb8& out, Narrowing narrowing) noexcept {
    out = {narrowChannel(value.r, narrowing), narrowChannel(value.g, narrowing), narrowChannel(value.b, narrowing)};
}
inline void narrow(RgbF const& value, RgbF& out, Narrowing) noexcept {
    out = value;
}
inline void narrow(RgbaF const& value, Rgba8& out, Narrowing narrowing) noexcept {
    out = {narrowChannel(value.r, narrowing), narrowChannel(value.g, narrowing), narrowChannel(value.b, narrowing),
           narrowChannel(value.a, narrowing)};
}
inline void narrow(RgbaF const& value, RgbaF& out, Narrowing) noexcept {
    out = value;
}
inline void narrow(RgbF const& value, Image::PixelRgbe& out, Narrowing) noexcept {
    out = encodeRgbe(value);
}

} // namespace Tessra::Detail

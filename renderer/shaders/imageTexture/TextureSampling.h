#pragma once

#include "base/image/Image.h"
#include "base/math/Float4.h"
#include "base/math/Float4Functions.h"
#include "base/math/Pixel.h"
#include "renderer/shaders/imageTexture/ImageTexture.h"
#include "renderer/shaders/imageTexture/Rgbe.h"
#include "renderer/shaders/TextureShader.h"
#include "renderer/shaders/UvMapper.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Tessra::TextureSampling {

// The part of a level that stands for the whole texture: the crop window, or the whole level.
struct Window {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t width = 1;
    std::int32_t height = 1;
};

// The crop window on a level of the given size, from the corners as fractions of the image; the
// whole level when crop is off. The window always lies inside the level and is at least 1 x 1.
inline Window cropWindow(Pixel const& levelSize, bool crop, float startX, float startY, float endX, float endY) noexcept {
    if (!crop) {
        return {0, 0, levelSize.x, levelSize.y};
    }
    // Truncation of a fraction times the size, limited before the conversion so that no corner
    // (even one outside [0, 1]) can leave the int range.
    auto const truncated = [](float fraction, std::int32_t size) -> std::int32_t {
        float const value = fraction * float(size);
        if (!(value > 0.0f)) {
            return 0;
        }
        return value >= float(size) ? size : std::int32_t(value);
    };
    Window window;
    window.x0 = std::min(truncated(startX, levelSize.x), levelSize.x - 1);
    window.y0 = std::min(truncated(startY, levelSize.y), levelSize.y - 1);
    window.width = std::min(truncated(endX - startX, levelSize.x), levelSize.x - window.x0);
    window.height = std::min(truncated(endY - startY, levelSize.y), levelSize.y - window.y0);
    if (window.width <= 0) {
        window.width = 1;
    }
    if (window.height <= 0) {
        window.height = 1;
    }
    return window;
}

// The floor of a texel coordinate as an index. A NaN gives 0; values beyond +-2^52, far outside
// any texture, are limited to that range first, so every result can be wrapped without overflow.
inline std::int64_t floorIndex(float x) noexcept {
    constexpr float LIMIT = 4503599627370496.0f;
    if (!(x == x)) {
        return 0;
    }
    return std::int64_t(std::floor(std::fmin(std::fmax(x, -LIMIT), LIMIT)));
}

// Texel index k folded onto an axis of n >= 1 texels by the wrap mode; a value outside the
// enumeration gives 0.
inline std::int64_t wrapIndex(std::int64_t k, std::int64_t n, UvMapper::WrapMode wrapMode) noexcept {
    // Most taps lie inside the axis already, where every mode keeps them; this spares the division.
    bool const known = wrapMode == UvMapper::WrapMode::Repeat || wrapMode == UvMapper::WrapMode::Mirror ||
                       wrapMode == UvMapper::WrapMode::Clamp;
    if (k >= 0 && k < n && known) {
        return k;
    }
    switch (wrapMode) {
    case UvMapper::WrapMode::Repeat: {
        std::int64_t const r = k % n;
        return r < 0 ? r + n : r;
    }
    case UvMapper::WrapMode::Mirror: {
        std::int64_t const m = k < 0 ? -k : k;
        std::int64_t const r = m % n;
        return (m / n) % 2 == 0 ? r : n - 1 - r;
    }
    case UvMapper::WrapMode::Clamp:
        return k >= n ? n - 1 : (k < 0 ? 0 : k);
    default:
        return 0;
    }
}

// The gamma conversion of a texel fetch: the requested gamma, the gamma already in the stored
// pixels and the factor on the requested gamma.
struct GammaConversion {
    float gamma = 1.0f;
    float storedGamma = 1.0f;
    float gammaFactor = 1.0f;
};

// The decoded, linear RGBA of pixel (x, y) of a level in the given pixel format. 8-bit channels
// are scaled to [0, 1]; RGB formats get alpha 1, one-channel formats use the value as alpha too.
// A requested gamma other than the stored one raises the colour (8-bit) or all four components
// (float and RGBE) to gamma x gammaFactor.
inline Float4 fetchTexel(std::uint8_t const* pixels, std::int32_t width, Image::PixelFormat format,
                         std::int64_t x, std::int64_t y, GammaConversion const& conversion) noexcept {
    constexpr float INV_255 = 0.003921568859f;
    std::int64_t const index = y * std::int64_t(width) + x;
    auto const eightBit = [&](float r, float g, float b, float a) -> Float4 {
        if (conversion.gamma == conversion.storedGamma) {
            return Float4(r, g, b, a) * Float4(INV_255);
        }
        if (conversion.gamma == 2.2f && conversion.storedGamma == 1.0f) {
            return Float4(GAMMA_LUT[int(r)], GAMMA_LUT[int(g)], GAMMA_LUT[int(b)], a * INV_255);
        }
        Float4 const raised = powApprox(Float4(r, g, b, 0.0f) * Float4(INV_255),
                                        Float4(conversion.gamma * conversion.gammaFactor));
        return Float4(raised[0], raised[1], raised[2], a * INV_255);
    };
    auto const floating = [&](Float4 const& value) -> Float4 {
        if (conversion.gamma == conversion.storedGamma) {
            return value;
        }
        return powApprox(value, Float4(conversion.gamma * conversion.gammaFactor));
    };
    switch (format) {
    case Image::PixelFormat::RGB_8: {
        std::uint8_t const* const p = pixels + index * 3;
        return eightBit(p[0], p[1], p[2], 255.0f);
    }
    case Image::PixelFormat::RGBA_8: {
        std::uint8_t const* const p = pixels + index * 4;
        return eightBit(p[0], p[1], p[2], p[3]);
    }
    case Image::PixelFormat::MONO_8: {
        float const v = pixels[index];
        return eightBit(v, v, v, v);
    }
    case Image::PixelFormat::RGB_FLOAT: {
        float p[3];
        std::memcpy(p, pixels + index * 12, sizeof(p));
        return floating(Float4(p[0], p[1], p[2], 1.0f));
    }
    case Image::PixelFormat::RGBA_FLOAT: {
        float p[4];
        std::memcpy(p, pixels + index * 16, sizeof(p));
        return floating(Float4(p[0], p[1], p[2], p[3]));
    }
    case Image::PixelFormat::MONO_FLOAT: {
        float v;
        std::memcpy(&v, pixels + index * 4, sizeof(v));
        return floating(Float4(v));
    }
    case Image::PixelFormat::RGBE: {
        Image::PixelRgbe texel;
        std::memcpy(&texel, pixels + index * 4, sizeof(texel));
        Image::PixelRgb<float> const rgb = decodeRgbe(texel);
        return floating(Float4(rgb.r, rgb.g, rgb.b, 1.0f));
    }
    default:
        return Float4();
    }
}

// The same for a texture's level.
inline Float4 fetchTexel(ImageTexture const& texture, int level, std::int64_t x, std::int64_t y, float gamma) noexcept {
    ImageTexture::MipMap const& mipMap = texture.level(level);
    return fetchTexel(mipMap.data.data(), mipMap.resolution.x, texture.descriptor().pixelFormat, x, y,
                      GammaConversion{gamma, texture.storedGamma(), texture.gammaFactor()});
}

// What one level lookup reads besides the position.
struct LevelLookup {
    Window window;
    UvMapper::WrapMode wrapModeU = UvMapper::WrapMode::Repeat;
    UvMapper::WrapMode wrapModeV = UvMapper::WrapMode::Repeat;
    TextureShader::InterpolationMode interpolation = TextureShader::InterpolationMode::Bilinear;
    float gamma = 1.0f;
};

// The filtered, linear RGBA of one level of a valid texture at (u, v), where (0, 0) and (1, 1)
// are the corners of the lookup's window. An interpolation mode outside the enumeration samples
// the nearest texel. Allocates nothing and takes no lock.
Float4 sampleLevel(float u, float v, ImageTexture const& texture, int level, LevelLookup const& lookup) noexcept;

// The filtered colour of level `level` of the configuration's texture at texture position (u, v),
// with the configuration's crop window, wrap modes, interpolation and gamma. The texture must be
// valid and the level must exist.
Float4 sampleMipMap(float u, float v, int level, TextureShader::Config const& config) noexcept;

} // namespace Tessra::TextureSampling

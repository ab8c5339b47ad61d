/*
 * Filters one mip level of a texture at a (u, v) position. sampleMipMap turns a shader
 * configuration into a LevelLookup, with the crop window computed for the chosen level, and hands
 * it to sampleLevel. There the position is scaled to the window, floored to texel indices, wrapped
 * and shifted into the level, and the fetched texels are blended after their gamma conversion.
 * Everything lives in locals and arguments, so calls share no mutable state here.
 */
#include "renderer/shaders/imageTexture/TextureSampling.h"

namespace Tessra::TextureSampling {

namespace {

// The cubic B-spline: 2/3 - t^2 + |t|^3 / 2 within one texel, (2 - |t|)^3 / 6 beyond.
inline float bSpline(float t) noexcept {
    float const a = std::fabs(t);
    if (a <= 1.0f) {
        return 0.6666667f - a * a + a * a * a * 0.5f;
    }
    // Reaches zero at a distance of 2, which is why four taps per axis are enough. At distance 1
    // both branches give 1/6, so the curve has no step there.
    float const b = 2.0f - a;
    return b * b * b * 0.16666667f;
}

// Starts loading the texels (x0, y) and (x1, y) of a level. A bilinear lookup reads two rows of a
// texture usually far larger than the caches; fetched one after the other, it would wait for
// their misses in turn.
inline void prefetchTexels(std::uint8_t const* const pixels, std::int32_t const width, std::int64_t const bytes,
                           std::int64_t const x0, std::int64_t const x1, std::int64_t const y) noexcept {
    std::uint8_t const* const row = pixels + y * std::int64_t(width) * bytes;
    _mm_prefetch(reinterpret_cast<char const*>(row + x0 * bytes), _MM_HINT_T0);
    // Aims at the last byte of the second texel, so a texel or an adjacent pair that straddles a
    // cache line has both of its lines requested.
    _mm_prefetch(reinterpret_cast<char const*>(row + x1 * bytes + bytes - 1), _MM_HINT_T0);
}

} // namespace

Float4 sampleLevel(float u, float v, ImageTexture const& texture, int level, LevelLookup const& lookup) noexcept {
    ImageTexture::MipMap const& mipMap = texture.level(level);
    std::uint8_t const* const pixels = mipMap.data.data();
    std::int32_t const levelWidth = mipMap.resolution.x;
    Image::PixelFormat const format = texture.descriptor().pixelFormat;
    GammaConversion const conversion{lookup.gamma, texture.storedGamma(), texture.gammaFactor()};
    Window const& window = lookup.window;
    std::int64_t const w = window.width;
    std::int64_t const h = window.height;

    // Wrapping happens inside the window and the offset is added afterwards, so Repeat tiles the
    // cropped part and not the whole level. The row stride in texel still has to be the full level
    // width.
    auto const column = [&](std::int64_t k) { return wrapIndex(k, w, lookup.wrapModeU) + window.x0; };
    auto const row = [&](std::int64_t k) { return wrapIndex(k, h, lookup.wrapModeV) + window.y0; };
    auto const texel = [&](std::int64_t x, std::int64_t y) {
        return fetchTexel(pixels, levelWidth, format, x, y, conversion);
    };

    if (lookup.interpolation == TextureShader::InterpolationMode::Bilinear ||
        lookup.interpolation == TextureShader::InterpolationMode::Bicubic) {
        // Texel centres lie at half-integers, hence the shift by 0.5. With w = 4, u = 0.5 gives x
        // = 1.5, an equal blend of columns 1 and 2; u = 0 gives x = -0.5, so columns -1 and 0 are
        // blended and Repeat turns -1 into 3.
        float const x = float(w) * u - 0.5f;
        float const y = float(h) * v - 0.5f;
        std::int64_t const xi = floorIndex(x);
        std::int64_t const yi = floorIndex(y);
        float const fx = x - std::floor(x);
        float const fy = y - std::floor(y);
        if (lookup.interpolation == TextureShader::InterpolationMode::Bilinear) {
            std::int64_t const c0 = column(xi);
            std::int64_t const c1 = column(xi + 1);
            std::int64_t const r0 = row(yi);
            std::int64_t const r1 = row(yi + 1);
            std::int64_t const bytes = texture.descriptor().pixelFormatNumberOfBytes();
            prefetchTexels(pixels, levelWidth, bytes, c0, c1, r0);
            prefetchTexels(pixels, levelWidth, bytes, c0, c1, r1);
            return Float4((1.0f - fx) * (1.0f - fy)) * texel(c0, r0) + Float4(fx * (1.0f - fy)) * texel(c1, r0) +
                   Float4(fx * fy) * texel(c1, r1) + Float4((1.0f - fx) * fy) * texel(c0, r1);
        }
        float weightsX[4];
        float weightsY[4];
        std::int64_t columns[4];
        std::int64_t rows[4];
        for (int i = 0; i < 4; ++i) {
            // The taps sit at offsets -1 to 2 from the floored index. For fx = 0 the weights are
            // 1/6, 2/3, 1/6 and 0, so this filter smooths even exactly on a texel centre.
            weightsX[i] = bSpline(float(i - 1) - fx);
            weightsY[i] = bSpline(float(i - 1) - fy);
            columns[i] = column(xi + i - 1);
            rows[i] = row(yi + i - 1);
        }
        Float4 weighted;
        float weightSum = 0.0f;
        for (int j = 0; j < 4; ++j) {
            for (int i = 0; i < 4; ++i) {
                float const weight = weightsX[i] * weightsY[j];
                weighted += Float4(weight) * texel(columns[i], rows[j]);
                weightSum += weight;
            }
        }
        // The weights add up to 1 only within rounding; dividing by their sum keeps a constant
        // area constant.
        return weighted / Float4(weightSum);
    }
    // No half-texel shift here: texel k covers k to k + 1, so with w = 4, u = 0.6 gives 2.4 and
    // column 2.
    return texel(column(floorIndex(float(w) * u)), row(floorIndex(float(h) * v)));
}

Float4 sampleMipMap(float u, float v, int level, TextureShader::Config const& config) noexcept {
    ImageTexture const& texture = *config.image;
    LevelLookup lookup;
    // The crop corners are fractions, so each level needs its own window: a start of 0.25 is
    // column 2 on a level 8 wide and column 1 on one 4 wide.
    lookup.window = cropWindow(texture.level(level).resolution, config.crop, config.cropStartX, config.cropStartY,
                               config.cropEndX, config.cropEndY);
    lookup.wrapModeU = config.wrapModeU;
    lookup.wrapModeV = config.wrapModeV;
    lookup.interpolation = config.interpolation;
    lookup.gamma = config.gamma;
    return sampleLevel(u, v, texture, level, lookup);
}

} // namespace Tessra::TextureSampling

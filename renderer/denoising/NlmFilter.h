#pragma once

#include "base/math/Float4Functions.h"
#include "renderer/denoising/SpatialFilter.h"
#include "renderer/structs/Rgb.h"

#include <cmath>
#include <smmintrin.h>

namespace Tessra {

// ln e / ln 2 in single precision: every non-local-means weight computes e^-x as exp2Approx(-x * log2e).
inline float const log2e = std::log(2.7182817f) / std::log(2.f);

namespace Detail {

// The mean of the three colour lanes in every lane; the fourth lane does not count.
inline Float4 mean3(Float4 const& value) noexcept {
    return _mm_dp_ps(value, _mm_setr_ps(1.f / 3.f, 1.f / 3.f, 1.f / 3.f, 0.f), 0x7F);
}

inline Float4 loadRgb(Rgb const& pixel) noexcept {
    return _mm_load_ps(&pixel.r);
}

} // namespace Detail

// The non-local-means kernel over colour images: the weight of a neighbour q for a centre p from the
// variance-corrected distance of their PATCH x PATCH patches. WINDOW is the footprint of the filters
// built on it. The image and its variance are borrowed, row-major, of the size `size`.
template <typename T, int WINDOW, int PATCH, typename In, typename Out>
class NlmFilter : public SpatialFilter<NlmFilter<T, WINDOW, PATCH, In, Out>, In, WINDOW, Out> {
    static_assert(PATCH % 2 == 1 && PATCH <= WINDOW, "a patch has a centre and fits the window");

public:
    static constexpr int PATCH_RADIUS = PATCH / 2;

    NlmFilter(Rgb const* const image, Rgb const* const variance, float const alpha, float const epsilon,
              float const invStrengthSq, Pixel const size) noexcept
        : image(image), variance(variance), alpha(alpha), epsilon(epsilon), invStrengthSq(invStrengthSq),
          size(size) {}

    virtual ~NlmFilter() = default;

    virtual Out computePixel(Iterator<In const> const& at, Pixel position, Pixel imageSize) = 0;
    virtual Out computePixelAtBoundary(Iterator<In const> const& at, Pixel position, Pixel imageSize) = 0;

    // Weight of neighbour q for centre p (pixel indices) in all four lanes, for pixels whose whole
    // patches lie inside the image.
    virtual Float4 getWeight(int const p, int const q, Rgb*) const {
        Float4 sum = _mm_setzero_ps();
        for (int oy = -PATCH_RADIUS; oy <= PATCH_RADIUS; ++oy) {
            int const row = oy * size.x;
            for (int ox = -PATCH_RADIUS; ox <= PATCH_RADIUS; ++ox) {
                sum = sum + distance(p + row + ox, q + row + ox);
            }
        }
        return weightOf(sum * Float4(1.f / float(PATCH * PATCH)));
    }

    // The same over the patch offsets start ... end (inclusive), which keep both patches inside.
    virtual Float4 getWeightAtBoundary(int const p, int const q, Pixel const start, Pixel const end, Rgb*) const {
        Float4 sum = _mm_setzero_ps();
        for (int oy = start.y; oy <= end.y; ++oy) {
            int const row = oy * size.x;
            for (int ox = start.x; ox <= end.x; ++ox) {
                sum = sum + distance(p + row + ox, q + row + ox);
            }
        }
        int const count = (end.x - start.x + 1) * (end.y - start.y + 1);
        return weightOf(sum * Float4(1.f / float(count)));
    }

    // Whether the pixel's variance is large against its brightness.
    virtual bool isPixelNoisy(int const p) const {
        Float4 const value = Detail::loadRgb(image[p]);
        float const noise = Detail::mean3(Detail::loadRgb(variance[p]))[0];
        return noise > 1e-4f * Detail::mean3(value * value)[0];
    }

    Rgb const* image;
    Rgb const* variance;
    // Share of the variance subtracted from a squared difference.
    float alpha;
    // Keeps the distance's denominator away from zero.
    float epsilon;
    // 1 / k^2 for the filter strength k.
    float invStrengthSq;
    Pixel size;

private:
    // The variance-corrected squared difference of one patch pixel pair, per channel: the centre
    // side's variance in full, the neighbour side's capped at 1000 times it.
    Float4 distance(int const pp, int const qp) const noexcept {
        Float4 const difference = Detail::loadRgb(image[pp]) - Detail::loadRgb(image[qp]);
        Float4 const vp = Detail::loadRgb(variance[pp]);
        Float4 const vq = Detail::loadRgb(variance[qp]);
        Float4 const numerator = difference * difference - Float4(alpha) * (vp + min(vp, vq));
        Float4 const denominator = Float4(epsilon) + vp + min(vq, Float4(1000.f) * vp);
        return max(_mm_setzero_ps(), numerator / denominator);
    }

    // e^(-D / k^2) for the channel mean D of the patch distance.
    Float4 weightOf(Float4 const& patchDistance) const noexcept {
        Float4 const d = Detail::mean3(patchDistance);
        return exp2Approx(-(d * Float4(invStrengthSq)) * Float4(log2e));
    }
};

} // namespace Tessra

#pragma once

#include "base/common/Exception.h"
#include "base/math/Float4Functions.h"
#include "renderer/denoising/FeatureStack.h"
#include "renderer/denoising/PixelLanes.h"
#include "renderer/denoising/SpatialFilter.h"
#include "renderer/structs/Rgb.h"

#include <algorithm>
#include <cmath>
#include <smmintrin.h>
#include <type_traits>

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

// The largest of the four lanes, in every lane.
inline Float4 largestLane(Float4 const& value) noexcept {
    Float4 const pairs = _mm_max_ps(value, _mm_shuffle_ps(value, value, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_max_ps(pairs, _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 0, 3, 2)));
}

// The largest distance D between pixels p and q over the features and their lanes, in every lane.
// The distance of one feature lane is ((f_p - f_q)^2 - varianceCancellation * (Var_p + min(Var_p,
// Var_q))) / max(normalizationFloor * floorScale, gradient_p) * distanceScale; it starts at -1, and
// a lane that is not a number does not count.
inline Float4 featureDistance(FeatureStack const& features, int const p, int const q, float const floorScale) noexcept {
    Float4 largest(-1.f);
    for (int i = 0; i < features.size(); ++i) {
        Feature<Float4> const& feature = features[i];
        Float4 const difference = feature.values()[p] - feature.values()[q];
        Float4 const vp = feature.variances()[p];
        Float4 const vq = feature.variances()[q];
        Float4 const numerator = difference * difference - feature.varianceCancellation() * (vp + min(vp, vq));
        Float4 const normaliser = max(feature.normalizationFloor() * Float4(floorScale), feature.gradients()[p]);
        largest = max(numerator / normaliser * feature.distanceScale(), largest);
    }
    return largestLane(largest);
}

// e^-D for the features' largest distance D between p and q.
inline Float4 featureWeight(FeatureStack const& features, int const p, int const q, float const floorScale) noexcept {
    return exp2Approx(-featureDistance(features, p, q, floorScale) * Float4(log2e));
}

} // namespace Detail

// The non-local-means kernel: replaces a pixel by the mean of the input pixels in its search window,
// each weighted by the variance-corrected distance of the PATCH x PATCH guide patches around the
// pixel and the neighbour, in one weight for all lanes from the three colour lanes, and limited by
// the distances of the guide features when a feature stack is given. WINDOW is the footprint. The
// guide, its variance and the features are borrowed, row-major, of the size `size`.
template <typename T, int WINDOW, int PATCH, typename In, typename Out>
class NlmFilter : public SpatialFilter<NlmFilter<T, WINDOW, PATCH, In, Out>, In, WINDOW, Out> {
    static_assert(PATCH % 2 == 1 && PATCH <= WINDOW, "a patch has a centre and fits the window");

protected:
    using Lanes = Detail::PixelLanes<T>;

public:
    static constexpr int PATCH_RADIUS = PATCH / 2;
    static constexpr int SEARCH_RADIUS = (WINDOW - PATCH) / 2;

    NlmFilter(T const* const image, T const* const variance, float const alpha, float const epsilon,
              float const invStrengthSq, Pixel const size) noexcept
        : image(image), variance(variance), alpha(alpha), epsilon(epsilon), invStrengthSq(invStrengthSq), size(size) {}

    virtual ~NlmFilter() = default;

    // The weighted mean over the search window, for pixels whose whole footprint lies inside.
    virtual Out computePixel(Iterator<In const> const& at, Pixel const position, Pixel const imageSize) {
        if constexpr (std::is_same_v<In, T> && std::is_same_v<Out, T>) {
            int const width = imageSize.x;
            int const p = position.y * width + position.x;
            if (!isPixelNoisy(p)) {
                return *at;
            }
            Float4 weightedSum = _mm_setzero_ps();
            Float4 weightSum = _mm_setzero_ps();
            forEachNeighbour(width, [&](int const offset, int, int) {
                Float4 const weight = getWeight(p, p + offset, nullptr);
                weightedSum = weightedSum + weight * Lanes::load(at[offset]);
                weightSum = weightSum + weight;
            });
            return meanOf(weightedSum, weightSum);
        } else {
            STOP;
        }
    }

    // The same for the band along the borders: neighbours outside the image are skipped, and both
    // patches are clipped to the image.
    virtual Out computePixelAtBoundary(Iterator<In const> const& at, Pixel const position, Pixel const imageSize) {
        if constexpr (std::is_same_v<In, T> && std::is_same_v<Out, T>) {
            int const p = position.y * imageSize.x + position.x;
            if (!isPixelNoisy(p)) {
                return *at;
            }
            Float4 weightedSum = _mm_setzero_ps();
            Float4 weightSum = _mm_setzero_ps();
            forEachNeighbourInside(position, imageSize,
                                   [&](int const offset, Pixel const from, Pixel const to, int, int) {
                                       Float4 const weight = getWeightAtBoundary(p, p + offset, from, to, nullptr);
                                       weightedSum = weightedSum + weight * Lanes::load(at[offset]);
                                       weightSum = weightSum + weight;
                                   });
            return meanOf(weightedSum, weightSum);
        } else {
            STOP;
        }
    }

    // Weight of neighbour q for centre p (pixel indices) in all four lanes, for pixels whose whole
    // patches lie inside the image.
    virtual Float4 getWeight(int const p, int const q, T*) const { return weightOf(p, q, meanPatchTerm(p, q)); }

    // The same over the patch offsets start ... end (inclusive), which keep both patches inside.
    virtual Float4 getWeightAtBoundary(int const p, int const q, Pixel const start, Pixel const end, T*) const {
        return weightOf(p, q, meanPatchTerm(p, q, start, end));
    }

    // Whether the pixel's variance is large against its brightness.
    virtual bool isPixelNoisy(int const p) const {
        Float4 const value = Lanes::load(image[p]);
        float const noise = Detail::mean3(Lanes::load(variance[p]))[0];
        return noise > 1e-4f * Detail::mean3(value * value)[0];
    }

    // Elsewhere these fields go by other names: the guide (image), its variance, the variance
    // cancellation (alpha), the threshold scale (featureScale, the factor of every feature's
    // threshold, normalizationFloor) and the distance scale (invStrengthSq).
    T const* image;
    T const* variance;
    // Share of the variance subtracted from a squared difference.
    float alpha;
    // Keeps the distance's denominator away from zero.
    float epsilon;
    // The guide features that limit the weight; none when null.
    FeatureStack const* features = nullptr;
    // Factor of every feature's normalisation floor.
    float featureScale = 1.f;
    // 1 / k^2 for the filter strength k.
    float invStrengthSq;
    Pixel size;

protected:
    // The variance-corrected squared difference of one patch pixel pair, per lane: the centre
    // side's variance in full, the neighbour side's capped at 1000 times it. A quotient that is not
    // a number (0 / 0 when epsilon is 0) counts as 0.
    Float4 distance(int const pp, int const qp) const noexcept {
        Float4 const difference = Lanes::load(image[pp]) - Lanes::load(image[qp]);
        Float4 const vp = Lanes::load(variance[pp]);
        Float4 const vq = Lanes::load(variance[qp]);
        Float4 const numerator = difference * difference - Float4(alpha) * (vp + min(vp, vq));
        Float4 const denominator = Float4(epsilon) + vp + min(vq, Float4(1000.f) * vp);
        return max(numerator / denominator, _mm_setzero_ps());
    }

    // Calls visit(offset, dx, dy) for every neighbour (dx, dy) of the search window, rows from the
    // top and columns from the left, offset being its index distance in an image `width` wide.
    template <typename Visit>
    static void forEachNeighbour(int const width, Visit const& visit) {
        for (int dy = -SEARCH_RADIUS; dy <= SEARCH_RADIUS; ++dy) {
            for (int dx = -SEARCH_RADIUS; dx <= SEARCH_RADIUS; ++dx) {
                visit(dy * width + dx, dx, dy);
            }
        }
    }

    // Calls visit(offset, from, to, dx, dy) for every neighbour (dx, dy) of the search window of the
    // pixel at `position` that lies inside an image of `imageSize`, rows from the top and columns
    // from the left; offset is its index distance and from ... to (inclusive) the patch offsets at
    // which both patches lie inside.
    template <typename Visit>
    static void forEachNeighbourInside(Pixel const position, Pixel const imageSize, Visit const& visit) {
        int const x = position.x;
        int const y = position.y;
        int const width = imageSize.x;
        int const height = imageSize.y;
        for (int dy = std::max(-SEARCH_RADIUS, -y); dy <= std::min(SEARCH_RADIUS, height - 1 - y); ++dy) {
            for (int dx = std::max(-SEARCH_RADIUS, -x); dx <= std::min(SEARCH_RADIUS, width - 1 - x); ++dx) {
                Pixel const from(-std::min({PATCH_RADIUS, x, x + dx}), -std::min({PATCH_RADIUS, y, y + dy}));
                Pixel const to(std::min({PATCH_RADIUS, width - 1 - x, width - 1 - x - dx}),
                               std::min({PATCH_RADIUS, height - 1 - y, height - 1 - y - dy}));
                visit(dy * width + dx, from, to, dx, dy);
            }
        }
    }

    // The patch terms of p and q averaged lane by lane over the whole patch (both inside).
    Float4 meanPatchTerm(int const p, int const q) const noexcept {
        Float4 sum = _mm_setzero_ps();
        for (int oy = -PATCH_RADIUS; oy <= PATCH_RADIUS; ++oy) {
            int const row = oy * size.x;
            for (int ox = -PATCH_RADIUS; ox <= PATCH_RADIUS; ++ox) {
                sum = sum + distance(p + row + ox, q + row + ox);
            }
        }
        return sum * Float4(1.f / float(PATCH * PATCH));
    }

    // The same over the patch offsets start ... end (inclusive).
    Float4 meanPatchTerm(int const p, int const q, Pixel const start, Pixel const end) const noexcept {
        Float4 sum = _mm_setzero_ps();
        for (int oy = start.y; oy <= end.y; ++oy) {
            int const row = oy * size.x;
            for (int ox = start.x; ox <= end.x; ++ox) {
                sum = sum + distance(p + row + ox, q + row + ox);
            }
        }
        int const count = (end.x - start.x + 1) * (end.y - start.y + 1);
        return sum * Float4(1.f / float(count));
    }

    // The first-order change of the patch term of the centre pair (p, q), averaged over the colour
    // lanes, when the pixel's own value grows by 1%: 0.02 I_p (I_p - I_q) / (epsilon + V_p +
    // min(V_q, 1000 V_p)).
    float centrePerturbation(int const p, int const q) const noexcept {
        Float4 const ip = Lanes::load(image[p]);
        Float4 const vp = Lanes::load(variance[p]);
        Float4 const vq = Lanes::load(variance[q]);
        Float4 const denominator = Float4(epsilon) + vp + min(vq, Float4(1000.f) * vp);
        return _mm_cvtss_f32(Detail::mean3(Float4(0.02f) * ip * (ip - Lanes::load(image[q])) / denominator));
    }

    static Out meanOf(Float4 const& weightedSum, Float4 const& weightSum) noexcept {
        Out result;
        Lanes::store(result, weightedSum / weightSum);
        return result;
    }

private:
    // e^(-D / k^2) for the mean D over the three colour lanes of the patch distance, capped by the
    // weight of the features' largest distance between p and q.
    Float4 weightOf(int const p, int const q, Float4 const& patchDistance) const noexcept {
        Float4 const d = Detail::mean3(patchDistance);
        Float4 const colour = exp2Approx(-(d * Float4(invStrengthSq)) * Float4(log2e));
        if (!features) {
            return colour;
        }
        return min(colour, Detail::featureWeight(*features, p, q, featureScale));
    }
};

} // namespace Tessra

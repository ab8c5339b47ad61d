#pragma once

#include "base/common/Array.h"
#include "base/math/Float4.h"
#include "base/math/Float4Functions.h"
#include "base/math/Pixel.h"
#include "renderer/denoising/FeatureStack.h"
#include "renderer/denoising/NlmFilter.h"
#include "renderer/structs/Rgb.h"

#include <algorithm>
#include <cstdint>
#include <smmintrin.h>

namespace Tessra::Detail {

constexpr int roundUpToFour(int const n) noexcept {
    return (n + 3) & ~3;
}

// The spatial distance of window offset (dx, dy): max(1, sqrt(dx^2 + dy^2)), the root taken as the
// processor's approximate reciprocal of its approximate reciprocal square root (about 12 bits).
inline float spatialDistance(int const dx, int const dy) noexcept {
    __m128 const squared = _mm_set_ss(float(dx * dx + dy * dy));
    return std::max(1.f, _mm_cvtss_f32(_mm_rcp_ss(_mm_rsqrt_ss(squared))));
}

// -factor * log2e: with it e(-factor * x) = exp2Approx(exponent * x), e being the exponential of the
// non-local-means weights.
inline Float4 weightExponent(Float4 const& factor) noexcept {
    return -(factor * Float4(log2e));
}

// e(-factor * distance) capped by the feature weight, from exponent = weightExponent(factor): the
// weight of a non-local-means neighbour, lane by lane.
inline Float4 nlmWeight(Float4 const& exponent, Float4 const& distance, Float4 const& featureWeight) noexcept {
    return min(exp2Approx(exponent * distance), featureWeight);
}

// The derivative estimate of a filtered colour from the mean of the neighbours under the perturbed
// weights (each neighbour scaled by 1.01) and the plain mean: the change per 1% of the pixel's own
// value `centre`, per lane.
inline Float4 perturbationDerivative(Float4 const& perturbedMean, Float4 const& mean, Float4 const& centre) noexcept {
    return (perturbedMean * Float4(1.01f) - mean) / (Float4(0.01f) * centre + Float4(1e-6f));
}

// What a window filter with an Rgb guide compares pixels by: the guide and its variance (row-major,
// of `size`), the variance cancellation, epsilon, and the features with the factor of their
// normalisation floors.
struct NlmGuideView {
    Rgb const* image;
    Rgb const* variance;
    Pixel size;
    float alpha;
    float epsilon;
    FeatureStack const* features;
    float featureScale;
};

// The interior of a non-local-means window filter, one offset of the search window at a time over a
// tile of pixels: for offset o, the patch term of every pixel u of the tile and its surroundings
// with u + o is computed once, and the patch sums of every tile pixel come from box sums over those
// terms instead of a sweep of each patch. RADIUS is the search radius, SMALL and LARGE the sides of
// the two patches (SMALL 0: no small patch); with SPATIAL_FLOOR the features' floors grow with the
// offset's spatial distance. The tile and all pixels within RADIUS + LARGE / 2 of it must lie inside
// the image. The guide is copied into planes per channel, so that four neighbouring pixels make one
// SIMD word; a tile's results for offset o are read per group of four pixels of a tile row.
// Not shared between threads; every thread makes its own.
template <int RADIUS, int SMALL, int LARGE, bool SPATIAL_FLOOR>
class NlmTileSweep {
public:
    static constexpr int TILE_WIDTH = 64;
    static constexpr int TILE_HEIGHT = 8;
    static constexpr int WINDOW_RADIUS = RADIUS;
    static constexpr int LARGE_RADIUS = LARGE / 2;
    static constexpr int SMALL_RADIUS = SMALL / 2;
    static constexpr int MARGIN = RADIUS + LARGE_RADIUS;

    static_assert(LARGE % 2 == 1 && (SMALL == 0 || (SMALL % 2 == 1 && SMALL <= LARGE)), "centred patches");

    explicit NlmTileSweep(NlmGuideView const& guide)
        : mGuide(guide),
          mFeatureCount(guide.features ? guide.features->size() : 0),
          mScratch(6 * (PLANE + SKEW) + mFeatureCount * (8 * (PLANE + SKEW) + 4 * (TILE_PLANE + SKEW)) +
                   TERM_ROWS * TERM_PITCH + TILE_HEIGHT * TERM_PITCH + 2 * TERM_ROWS * TILE_WIDTH +
                   3 * (TILE_PLANE + SKEW) + 4 * SKEW) {
        float* next = mScratch.data();
        auto const take = [&next](int const floats) {
            float* const block = next;
            next += floats + SKEW;
            return block;
        };
        for (float*& plane : mColour) {
            plane = take(PLANE);
        }
        for (float*& plane : mColourVariance) {
            plane = take(PLANE);
        }
        for (int f = 0; f < mFeatureCount; ++f) {
            for (int lane = 0; lane < 4; ++lane) {
                mFeatureValue[f][lane] = take(PLANE);
                mFeatureVariance[f][lane] = take(PLANE);
                mInverseGradient[f][lane] = take(TILE_PLANE);
            }
        }
        mTerms = take(TERM_ROWS * TERM_PITCH);
        mDelta = take(TILE_HEIGHT * TERM_PITCH);
        mRowSmall = take(TERM_ROWS * TILE_WIDTH);
        mRowLarge = take(TERM_ROWS * TILE_WIDTH);
        mSmall = take(TILE_PLANE);
        mLarge = take(TILE_PLANE);
        mFeatureDistance = take(TILE_PLANE);
    }

    NlmTileSweep(NlmTileSweep const&) = delete;
    NlmTileSweep& operator=(NlmTileSweep const&) = delete;

    // Copies the tile of `width` x `height` (at most TILE_WIDTH x TILE_HEIGHT) pixels at (x0, y0)
    // and its surroundings into the planes.
    void load(int const x0, int const y0, int const width, int const height) {
        mWidth = width;
        mHeight = height;
        mGroups = (width + 3) / 4;
        int const imageWidth = mGuide.size.x;
        int const columns = width + 2 * MARGIN;
        for (int row = 0; row < height + 2 * MARGIN; ++row) {
            std::int64_t const first = std::int64_t(y0 - MARGIN + row) * imageWidth + (x0 - MARGIN);
            int const at = row * PITCH;
            copyRow(mGuide.image + first, mColour, at, columns);
            copyRow(mGuide.variance + first, mColourVariance, at, columns);
            for (int f = 0; f < mFeatureCount; ++f) {
                Feature<Float4> const& feature = (*mGuide.features)[f];
                copyRow(feature.values() + first, mFeatureValue[f], at, columns);
                copyRow(feature.variances() + first, mFeatureVariance[f], at, columns);
            }
        }
        for (int f = 0; f < mFeatureCount; ++f) {
            Float4 const* const gradients = (*mGuide.features)[f].gradients();
            for (int y = 0; y < height; ++y) {
                Float4 const* const row = gradients + std::int64_t(y0 + y) * imageWidth + x0;
                for (int x = 0; x < 4 * mGroups; ++x) {
                    // 1 / gradient, so that 1 / max(floor, gradient) is min(1 / floor, 1 / gradient).
                    Float4 const inverse = x < width ? Float4(1.f) / row[x] : Float4(0.f);
                    for (int lane = 0; lane < 4; ++lane) {
                        mInverseGradient[f][lane][y * TILE_WIDTH + x] = inverse[lane];
                    }
                }
            }
        }
    }

    // The patch sums, the centre terms' perturbation and the feature distance of every tile pixel
    // p with its neighbour p + (dx, dy).
    void compute(int const dx, int const dy) noexcept {
        computeTerms(dx, dy);
        sumPatches();
        if (mFeatureCount > 0) {
            computeFeatureDistances(dx, dy);
        }
    }

    int height() const noexcept { return mHeight; }
    int width() const noexcept { return mWidth; }
    // Groups of four pixels per tile row; the lanes past the tile's width hold no pixel.
    int groups() const noexcept { return mGroups; }
    bool hasFeatures() const noexcept { return mFeatureCount > 0; }

    // The sum over the small (large) patch of the patch terms summed over the three channels.
    Float4 smallSum(int const y, int const g) const noexcept { return _mm_load_ps(mSmall + y * TILE_WIDTH + 4 * g); }
    Float4 largeSum(int const y, int const g) const noexcept { return _mm_load_ps(mLarge + y * TILE_WIDTH + 4 * g); }
    // The sum over the three channels of I_p (I_p - I_q) / (epsilon + V_p + min(V_q, 1000 V_p)).
    Float4 deltaSum(int const y, int const g) const noexcept {
        return _mm_loadu_ps(mDelta + y * TERM_PITCH + 4 * g + LARGE_RADIUS);
    }
    // The features' largest distance (at least -1).
    Float4 featureDistance(int const y, int const g) const noexcept {
        return _mm_load_ps(mFeatureDistance + y * TILE_WIDTH + 4 * g);
    }
    // Channel c of the guide at the tile pixels of group g in row y, moved by (dx, dy).
    Float4 colour(int const c, int const y, int const g, int const dx, int const dy) const noexcept {
        return _mm_loadu_ps(mColour[c] + (MARGIN + y + dy) * PITCH + MARGIN + 4 * g + dx);
    }

private:
    static constexpr int MAX_FEATURES = FeatureStack::CAPACITY;
    // Pixels of a term row: the tile and the large patch's radius on each side.
    static constexpr int TERM_PITCH = roundUpToFour(TILE_WIDTH + 2 * LARGE_RADIUS);
    static constexpr int TERM_ROWS = TILE_HEIGHT + 2 * LARGE_RADIUS;
    // A plane row: every term pixel's neighbour at the farthest offsets.
    static constexpr int PITCH = roundUpToFour(2 * RADIUS + TERM_PITCH);
    static constexpr int PLANE = PITCH * (TILE_HEIGHT + 2 * MARGIN);
    static constexpr int TILE_PLANE = TILE_WIDTH * TILE_HEIGHT;
    // One cache line between consecutive planes, so that planes of a power-of-two size read side by
    // side do not compete for the same cache sets.
    static constexpr int SKEW = 16;

    // Lanes 0 to LANES - 1 of `count` pixels into the planes from position `at`; the rest of the
    // plane row is zero.
    template <typename Pixel4, int LANES>
    static void copyRow(Pixel4 const* const pixels, float* const (&planes)[LANES], int const at,
                        int const count) noexcept {
        for (int x = 0; x < count; x += 4) {
            int const n = std::min(4, count - x);
            Float4 lanes[4] = {};
            for (int i = 0; i < n; ++i) {
                lanes[i] = _mm_loadu_ps(reinterpret_cast<float const*>(pixels + x + i));
            }
            __m128 a = lanes[0];
            __m128 b = lanes[1];
            __m128 c = lanes[2];
            __m128 d = lanes[3];
            _MM_TRANSPOSE4_PS(a, b, c, d);
            __m128 const columns[4] = {a, b, c, d};
            for (int lane = 0; lane < LANES; ++lane) {
                _mm_storeu_ps(planes[lane] + at + x, columns[lane]);
            }
        }
        for (int lane = 0; lane < LANES; ++lane) {
            std::fill(planes[lane] + at + roundUpToFour(count), planes[lane] + at + PITCH, 0.f);
        }
    }

    // Per term pixel u of the tile rows and their large-patch surroundings, the sum over the
    // channels of the term t(u, u + o) = max(0, ((I_u - I_v)^2 - alpha (V_u + min(V_u, V_v))) /
    // (epsilon + V_u + min(V_v, 1000 V_u))); for the tile rows also the centre perturbation.
    void computeTerms(int const dx, int const dy) noexcept {
        int const rows = mHeight + 2 * LARGE_RADIUS;
        for (int row = 0; row < rows; ++row) {
            int const tileRow = row - LARGE_RADIUS;
            if (tileRow >= 0 && tileRow < mHeight) {
                termRow<true>(row, dx, dy);
            } else {
                termRow<false>(row, dx, dy);
            }
        }
    }

    template <bool DELTA>
    void termRow(int const row, int const dx, int const dy) noexcept {
        Float4 const alpha(mGuide.alpha);
        Float4 const epsilon(mGuide.epsilon);
        Float4 const cap(1000.f);
        Float4 const zero = _mm_setzero_ps();
        // Term column 0 is tile column -LARGE_RADIUS, plane column RADIUS.
        int const u = (RADIUS + row) * PITCH + RADIUS;
        int const v = u + dy * PITCH + dx;
        // Enough for the patches of every lane of every group.
        int const columns = roundUpToFour(4 * mGroups + 2 * LARGE_RADIUS);
        float* const terms = mTerms + row * TERM_PITCH;
        float* const delta = DELTA ? mDelta + (row - LARGE_RADIUS) * TERM_PITCH : nullptr;
        for (int x = 0; x < columns; x += 4) {
            Float4 term = zero;
            Float4 perturbation = zero;
            for (int c = 0; c < 3; ++c) {
                Float4 const iu = _mm_loadu_ps(mColour[c] + u + x);
                Float4 const iv = _mm_loadu_ps(mColour[c] + v + x);
                Float4 const vu = _mm_loadu_ps(mColourVariance[c] + u + x);
                Float4 const vv = _mm_loadu_ps(mColourVariance[c] + v + x);
                Float4 const difference = iu - iv;
                Float4 const numerator = difference * difference - alpha * (vu + min(vu, vv));
                // 0 / 0 gives 0 * infinity, not a number, which the maximum turns into 0.
                Float4 const inverse = Float4(1.f) / ((epsilon + vu) + min(vv, cap * vu));
                term = term + max(numerator * inverse, zero);
                if constexpr (DELTA) {
                    perturbation = perturbation + iu * difference * inverse;
                }
            }
            _mm_store_ps(terms + x, term);
            if constexpr (DELTA) {
                _mm_store_ps(delta + x, perturbation);
            }
        }
    }

    // Box sums of the terms: along each term row, then down the rows of each tile pixel's patch.
    void sumPatches() noexcept {
        int const rows = mHeight + 2 * LARGE_RADIUS;
        for (int row = 0; row < rows; ++row) {
            float const* const terms = mTerms + row * TERM_PITCH;
            for (int g = 0; g < mGroups; ++g) {
                float const* const first = terms + 4 * g;
                Float4 large = _mm_setzero_ps();
                if constexpr (SMALL > 0) {
                    Float4 small = _mm_setzero_ps();
                    for (int k = LARGE_RADIUS - SMALL_RADIUS; k <= LARGE_RADIUS + SMALL_RADIUS; ++k) {
                        small = small + Float4(_mm_loadu_ps(first + k));
                    }
                    _mm_store_ps(mRowSmall + row * TILE_WIDTH + 4 * g, small);
                    large = small;
                    for (int k = 0; k < LARGE_RADIUS - SMALL_RADIUS; ++k) {
                        large = large + Float4(_mm_loadu_ps(first + k)) + Float4(_mm_loadu_ps(first + LARGE - 1 - k));
                    }
                } else {
                    for (int k = 0; k < LARGE; ++k) {
                        large = large + Float4(_mm_loadu_ps(first + k));
                    }
                }
                _mm_store_ps(mRowLarge + row * TILE_WIDTH + 4 * g, large);
            }
        }
        for (int y = 0; y < mHeight; ++y) {
            for (int g = 0; g < mGroups; ++g) {
                int const at = y * TILE_WIDTH + 4 * g;
                Float4 large = _mm_setzero_ps();
                for (int k = 0; k < LARGE; ++k) {
                    large = large + Float4(_mm_load_ps(mRowLarge + at + k * TILE_WIDTH));
                }
                _mm_store_ps(mLarge + at, large);
                if constexpr (SMALL > 0) {
                    Float4 small = _mm_setzero_ps();
                    for (int k = LARGE_RADIUS - SMALL_RADIUS; k <= LARGE_RADIUS + SMALL_RADIUS; ++k) {
                        small = small + Float4(_mm_load_ps(mRowSmall + at + k * TILE_WIDTH));
                    }
                    _mm_store_ps(mSmall + at, small);
                }
            }
        }
    }

    // Per tile pixel, the largest over the features and lanes of ((F_p - F_q)^2 - alpha_f (W_p +
    // min(W_p, W_q))) / max(floor_f, G_p) * scale_f, and -1; a lane that is not a number does not
    // count.
    void computeFeatureDistances(int const dx, int const dy) noexcept {
        float const floorScale = SPATIAL_FLOOR ? mGuide.featureScale * spatialDistance(dx, dy) : mGuide.featureScale;
        Float4 inverseFloor[MAX_FEATURES][4];
        Float4 scale[MAX_FEATURES][4];
        Float4 alpha[MAX_FEATURES][4];
        for (int f = 0; f < mFeatureCount; ++f) {
            Feature<Float4> const& feature = (*mGuide.features)[f];
            Float4 const inverse = Float4(1.f) / (feature.normalizationFloor() * Float4(floorScale));
            for (int lane = 0; lane < 4; ++lane) {
                inverseFloor[f][lane] = Float4(inverse[lane]);
                scale[f][lane] = Float4(feature.distanceScale()[lane]);
                alpha[f][lane] = Float4(feature.varianceCancellation()[lane]);
            }
        }
        for (int y = 0; y < mHeight; ++y) {
            int const p = (MARGIN + y) * PITCH + MARGIN;
            int const q = p + dy * PITCH + dx;
            for (int g = 0; g < mGroups; ++g) {
                int const x = 4 * g;
                Float4 largest(-1.f);
                for (int f = 0; f < mFeatureCount; ++f) {
                    for (int lane = 0; lane < 4; ++lane) {
                        Float4 const fp = _mm_loadu_ps(mFeatureValue[f][lane] + p + x);
                        Float4 const fq = _mm_loadu_ps(mFeatureValue[f][lane] + q + x);
                        Float4 const wp = _mm_loadu_ps(mFeatureVariance[f][lane] + p + x);
                        Float4 const wq = _mm_loadu_ps(mFeatureVariance[f][lane] + q + x);
                        Float4 const inverseGradient = _mm_load_ps(mInverseGradient[f][lane] + y * TILE_WIDTH + x);
                        Float4 const difference = fp - fq;
                        Float4 const numerator = difference * difference - alpha[f][lane] * (wp + min(wp, wq));
                        // A gradient that is not a number makes the lane not a number.
                        Float4 const distance =
                            numerator * min(inverseFloor[f][lane], inverseGradient) * scale[f][lane];
                        largest = max(distance, largest);
                    }
                }
                _mm_store_ps(mFeatureDistance + y * TILE_WIDTH + x, largest);
            }
        }
    }

    NlmGuideView mGuide;
    int mFeatureCount;
    Array<float, HeapAllocator, int> mScratch;
    float* mColour[3];
    float* mColourVariance[3];
    float* mFeatureValue[MAX_FEATURES][4] = {};
    float* mFeatureVariance[MAX_FEATURES][4] = {};
    float* mInverseGradient[MAX_FEATURES][4] = {};
    float* mTerms;
    float* mDelta;
    float* mRowSmall;
    float* mRowLarge;
    float* mSmall;
    float* mLarge;
    float* mFeatureDistance;
    int mWidth = 0;
    int mHeight = 0;
    int mGroups = 0;
};

} // namespace Tessra::Detail

/*
 * Turns sample statistics into variances and gamma-encodes images in place. The two bitmap passes
 * give each parallel task one row, and a task writes only that row, so no locking is needed. The
 * remaining function patches zero lanes of a single pixel's variance and keeps no state.
 */
#include "renderer/denoising/PixelVariance.h"

#include "base/math/Float4.h"
#include "base/thread/ParallelFor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <smmintrin.h>

namespace Tessra {

namespace {

float displayGamma(float const value) noexcept {
    static constexpr double EXPONENT = double(1.f / 2.2f);
    // The clamp comes before the power because a negative base with a fractional exponent gives
    // NaN. A NaN input also becomes 0, since 0 < NaN is false and max then returns its first
    // argument.
    return float(std::pow(double(std::max(0.f, value)), EXPONENT));
}

} // namespace

void applyDisplayGamma(NlmBitmap<Rgb>& image, Scheduler& scheduler) {
    int const width = image.width();
    Rgb* const pixels = image.data();
    parallelFor<int>(0, image.height(), 1, TASK_PRIORITY_NORMAL, scheduler, Optional<long long>(), [=](int const y) {
        Rgb* const row = pixels + std::int64_t(y) * width;
        for (int x = 0; x < width; ++x) {
            Rgb& pixel = row[x];
            pixel.r = displayGamma(pixel.r);
            pixel.g = displayGamma(pixel.g);
            pixel.b = displayGamma(pixel.b);
            pixel.w = displayGamma(pixel.w);
        }
    });
}

void computeMeanVariance(NlmBitmap<Rgb> const& mean, NlmBitmap<Rgb> const& meanSqr, NlmBitmap<float> const& samples,
                         Rgb* const variance, Scheduler& scheduler) {
    int const width = mean.width();
    Rgb const* const means = mean.data();
    Rgb const* const squares = meanSqr.data();
    float const* const counts = samples.data();
    parallelFor<int>(0, mean.height(), 1, TASK_PRIORITY_NORMAL, scheduler, Optional<long long>(), [=](int const y) {
        std::int64_t const first = std::int64_t(y) * width;
        for (std::int64_t p = first; p < first + width; ++p) {
            float const n = counts[p];
            Float4 result = _mm_setzero_ps();
            if (n >= 2.f) {
                Float4 const m = _mm_load_ps(&means[p].r);
                // Rounding can push the difference slightly below 0, hence the clamp. With mean 2,
                // mean square 5 and n = 5 a lane yields (5 - 4) / 4 = 0.25.
                Float4 const spread = max(_mm_setzero_ps(), Float4(_mm_load_ps(&squares[p].r)) - m * m);
                result = spread * Float4(1.f / (n - 1.f));
            }
            _mm_store_ps(&variance[p].r, _mm_blend_ps(result, _mm_setzero_ps(), 0x8));
        }
    });
}

Float4 fillMissingVariance(Float4 const& variance) noexcept {
    Float4 const zero = _mm_setzero_ps();
    int const zeroLanes = _mm_movemask_ps(_mm_cmpeq_ps(variance, zero)) & 0x7;
    if (zeroLanes == 0x7) {
        return _mm_blend_ps(Float4(1e-6f), zero, 0x8);
    }
    Float4 const mean = _mm_dp_ps(variance, _mm_setr_ps(1.f / 3.f, 1.f / 3.f, 1.f / 3.f, 0.f), 0x7F);
    // The mean counts the zero lanes too, and lanes that are not 0 keep their value: (0, 0.3, 0.6)
    // becomes (0.3, 0.3, 0.6).
    Float4 const filled = _mm_blendv_ps(variance, mean, _mm_cmpeq_ps(variance, zero));
    return _mm_blend_ps(filled, zero, 0x8);
}

} // namespace Tessra

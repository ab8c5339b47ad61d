#include "renderer/denoising/NonLocalMeans.h"

#include "renderer/denoising/NlmSettings.h"
#include "renderer/denoising/NlmVectorFilter.h"
#include "renderer/denoising/OutlierRemoval.h"
#include "renderer/denoising/PixelRows.h"

#include <cstdint>
#include <smmintrin.h>

namespace Tessra {

namespace {

// How many spreads above its neighbourhood an error may lie before it counts as an outlier.
constexpr float ERROR_OUTLIER_FACTOR = 5.f;
// The factor of the weakest strength's error where it smooths less than the middle one: its
// derivative is then larger, a sign that it hardly filtered, and it wins only where the other two
// errors are larger still.
constexpr float WEAKEST_PENALTY = 1e8f;
// Keeps the blend finite where all three weights vanished.
constexpr float WEIGHT_OFFSET = 1e-6f;
// The smoothing filters of the errors and of the weights: guided by the image, variance counted in
// full, no features, strength 1.
constexpr float SMOOTHING_ALPHA = 1.f;
constexpr float SMOOTHING_EPSILON = 1e-6f;
constexpr float SMOOTHING_INV_STRENGTH_SQ = 1.f;

Float4 sumOfChannels(Float4 const& value) noexcept {
    return _mm_dp_ps(value, _mm_setr_ps(1.f, 1.f, 1.f, 0.f), 0x7F);
}

} // namespace

bool NonLocalMeans::reduceMultiweightBitmap(NlmBitmap<MultiWeight<3>> const& candidates, NlmBitmap<Rgb> const& image,
                                            NlmBitmap<Rgb> const& variance, NlmBitmap<Rgb>& output, int const level) {
    Pixel const size = image.size();

    // Step 1 and 2: each strength's risk estimate summed over the channels in its own lane, and
    // the penalty of the weakest strength where its mean derivative exceeds the middle one's.
    NlmBitmap<Rgb> errors(size);
    NlmBitmap<Rgb> penalty(size);
    forEachPixel(size, progress.scheduler(), [&](std::int64_t const p) {
        Float4 const y = Detail::loadRgb(image[p]);
        Float4 const v = Detail::loadRgb(variance[p]);
        MultiWeight<3> const& c = candidates[p];
        Float4 e[3];
        for (int i = 0; i < 3; ++i) {
            Float4 const difference = Detail::loadRgb(c.entries[i].colour) - y;
            Float4 const derivative = Detail::loadRgb(c.entries[i].derivative);
            e[i] = sumOfChannels(difference * difference + (Float4(2.f) * derivative - Float4(1.f)) * v);
        }
        Float4 const lanes = _mm_blend_ps(_mm_blend_ps(e[0], e[1], 0x2), _mm_blend_ps(e[2], _mm_setzero_ps(), 0x8), 0xC);
        _mm_store_ps(&errors[p].r, lanes);
        float const meanD0 = c.entries[0].derivative.average();
        float const meanD1 = c.entries[1].derivative.average();
        Float4 const factors = meanD0 > meanD1 ? Float4(WEAKEST_PENALTY, 1.f, 1.f, 1.f) : Float4(1.f);
        _mm_store_ps(&penalty[p].r, factors);
    });

    // Step 3 to 5: clean the error map of outliers, then smooth it guided by the image.
    trace(String("Filtering SURE"));
    float const smoothingShare = NlmSettings::Durations::sure[level - 1] * 0.5f;
    progress.open(smoothingShare);
    OutlierRemoval<Rgb, 3> outliers(ERROR_OUTLIER_FACTOR);
    if (!outliers.filterInPlace(errors, &progress)) {
        return false;
    }
    progress.open(smoothingShare);
    NlmVectorFilter<Rgb, 7, 3> smoothing(image.data(), variance.data(), SMOOTHING_ALPHA, SMOOTHING_EPSILON,
                                         SMOOTHING_INV_STRENGTH_SQ, size);
    if (!smoothing.filterInPlace(errors, &progress)) {
        return false;
    }

    // Step 6 and 7: the weights, then the blend of the three candidates.
    NlmBitmap<Rgb> bitmask(size);
    if (!getBitmask(errors, image, variance, penalty, bitmask, level)) {
        return false;
    }
    forEachPixel(size, progress.scheduler(), [&](std::int64_t const p) {
        Float4 const m = Detail::loadRgb(bitmask[p]);
        MultiWeight<3> const& c = candidates[p];
        Float4 const blended = Float4(m[0]) * Detail::loadRgb(c.entries[0].colour) +
                               Float4(m[1]) * Detail::loadRgb(c.entries[1].colour) +
                               Float4(m[2]) * Detail::loadRgb(c.entries[2].colour);
        _mm_store_ps(&output[p].r, blended * Float4(1.f / (m[0] + m[1] + m[2] + WEIGHT_OFFSET)));
    });
    return true;
}

bool NonLocalMeans::getBitmask(NlmBitmap<Rgb> const& errors, NlmBitmap<Rgb> const& image,
                               NlmBitmap<Rgb> const& variance, NlmBitmap<Rgb> const& penalty, NlmBitmap<Rgb>& bitmask,
                               int const level) {
    trace(String("Filtering bitmask"));
    Float4 const magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    forEachPixel(errors.size(), progress.scheduler(), [&](std::int64_t const p) {
        Float4 const e = Float4(_mm_and_ps(Detail::loadRgb(errors[p]), magnitude)) * Detail::loadRgb(penalty[p]);
        // The lowest error wins; a tie of the two weaker strengths sets both, a tie with the
        // strongest goes to the weaker one. A comparison with a NaN is false.
        float const e0 = e[0];
        float const e1 = e[1];
        float const e2 = e[2];
        bitmask[p] =
            Rgb(e0 <= e1 && e0 <= e2 ? 1.f : 0.f, e1 <= e0 && e1 <= e2 ? 1.f : 0.f, e2 < e0 && e2 < e1 ? 1.f : 0.f);
    });
    progress.open(NlmSettings::Durations::bitmask[level - 1]);
    NlmFilter<Rgb, 9, 3, Rgb, Rgb> smoothing(image.data(), variance.data(), SMOOTHING_ALPHA, SMOOTHING_EPSILON,
                                             SMOOTHING_INV_STRENGTH_SQ, image.size());
    return smoothing.filterInPlace(bitmask, &progress);
}

} // namespace Tessra

/*
 * Turns per-pixel error estimates into a map of sampling factors and applies that map to a
 * renderer's importance. getImportanceFromError relates error to brightness, compares it with a
 * target derived from the average sample count, smooths the outcome and normalises it;
 * applyImportance later multiplies the stored map in. A uniform map of ones stands in wherever the
 * data allows no useful weighting. The stopping test works separately, on errors truncated to
 * thousandths.
 */
#include "renderer/denoising/Adaptivity.h"

#include "base/system/Resources.h"
#include "renderer/denoising/GaussianSeparable.h"
#include "renderer/denoising/NlmFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <smmintrin.h>
#include <utility>

namespace Tessra::Abstract {

namespace {

// Pixels with fewer samples take the mean error and do not count in the normalisation.
constexpr float MIN_SAMPLES = 5.f;
// Samples added to a pixel's count in the importance formula.
constexpr float SAMPLE_BIAS = 40.f;
// The least importance before the final normalisation, as a fraction of the mean.
constexpr float IMPORTANCE_FLOOR = 0.1f;

Bitmap<float, false> uniformMap(Pixel const size) {
    Bitmap<float, false> map(size);
    std::fill(map.data(), map.data() + map.pixelCount(), 1.f);
    return map;
}

// The error of one pixel as one value: the channel mean of an Rgb error, a float as it is.
float pixelError(Rgb const& error) noexcept {
    return _mm_cvtss_f32(Detail::mean3(Detail::loadRgb(error)));
}

float pixelError(float const error) noexcept {
    return error;
}

// e / (c + 1e-4) for the colour's mean square c, clamped to [0, 1]; a NaN gives 0.
float relativeError(float const error, Rgb const& colour) noexcept {
    // The small constant keeps black pixels from dividing by zero: an error of 0.00005 on black
    // gives 0.5, while on mid grey 0.5 it gives about 0.0002.
    Float4 const c = Detail::loadRgb(colour);
    float const r = error / (_mm_cvtss_f32(Detail::mean3(c * c)) + 1e-4f);
    return r > 0.f ? std::min(r, 1.f) : 0.f;
}

void scale(Bitmap<float, false>& map, float const factor) noexcept {
    float* const values = map.data();
    for (std::int64_t p = 0; p < map.pixelCount(); ++p) {
        values[p] *= factor;
    }
}

// The count of the pixels with at least MIN_SAMPLES samples and the sum of their values.
std::pair<std::int64_t, double> wellSampledSum(Bitmap<float, false> const& map, float const* const samples) noexcept {
    std::int64_t count = 0;
    double sum = 0.0;
    float const* const values = map.data();
    for (std::int64_t p = 0; p < map.pixelCount(); ++p) {
        if (samples[p] >= MIN_SAMPLES) {
            ++count;
            sum += values[p];
        }
    }
    return {count, sum};
}

// The tap count is a template argument, so a width known only at run time has to be picked through
// the branches of smoothError.
template <int TAPS>
void smoothWith(float const sigma, Bitmap<float, false>& map, ProgressSegment* const progress) {
    map = GaussianSeparable<float, TAPS, 1, 1>(sigma).getFilteredImage(map, progress);
}

} // namespace

Adaptivity::Adaptivity(unsigned const interval, Bucket const& region, Flags<NlmFeature> const features, String name)
    : interval(interval), name(std::move(name)), input(region, features) {}

bool Adaptivity::applyImportance(Bucket const&, Bitmap<float, false>& map) const {
    // Only the sizes are compared; the bucket is ignored, so the caller must pass a map covering
    // the same region.
    if (!adaptivityEnabled || map.size() != importance.size()) {
        return false;
    }
    float* const values = map.data();
    float const* const factors = importance.data();
    for (std::int64_t p = 0; p < map.pixelCount(); ++p) {
        values[p] *= factors[p];
    }
    return true;
}

template <typename T>
Optional<Bitmap<float, false>> Adaptivity::getImportanceFromError(NlmBitmap<T> const& error,
                                                                  NlmBitmap<Rgb> const& colour,
                                                                  NlmBitmap<float> const& samples,
                                                                  RecomputeMode const mode,
                                                                  ProgressSegment* const progress,
                                                                  float* const meanError) const {
    Pixel const size = colour.size();
    Bitmap<float, false> map(size);
    float* const values = map.data();
    float const* const counts = samples.data();
    std::int64_t const pixelCount = map.pixelCount();

    std::int64_t positive = 0;
    float errorSum = 0.f;
    float sampleSum = 0.f;
    for (std::int64_t p = 0; p < pixelCount; ++p) {
        float const r = relativeError(pixelError(error[p]), colour[p]);
        values[p] = r;
        positive += r > 0.f ? 1 : 0;
        errorSum += r;
        sampleSum += counts[p];
    }
    // Tested before the mode, because the averages below divide by this count; this is why even
    // ErrorOnly can return a map.
    if (positive == 0) {
        if (meanError) {
            *meanError = 0.f;
        }
        return uniformMap(size);
    }
    float const inversePositive = 1.f / float(positive);
    float const mean = errorSum * inversePositive;
    // The divisor in relativeError is a squared colour, so the root brings the figure back to a
    // fraction of the colour: a mean of 0.0004 is reported as 0.02.
    if (meanError) {
        *meanError = std::sqrt(mean);
    }
    if (mode == RecomputeMode::ErrorOnly) {
        return {};
    }
    // An almost noiseless image would make the target tiny and its inverse square huge.
    if (mean < 1e-6f) {
        return uniformMap(size);
    }

    float const averageSamples = sampleSum * inversePositive;
    // The target falls further below the mean the larger the interval is against the samples
    // taken: mean 0.04, 30 samples and interval 10 give 0.04 * 30 / 40 = 0.03.
    float const target = mean * averageSamples / (float(interval) + averageSamples);
    float const k = 1.f / (target * target);
    for (std::int64_t p = 0; p < pixelCount; ++p) {
        float const n = counts[p];
        if (n < MIN_SAMPLES) {
            values[p] = mean;
        }
        float const biased = n + SAMPLE_BIAS;
        // Equals biased * (value / target² - 1), so a pixel at or below the squared target gets 0.
        // With target 0.03, value 0.0018 and 60 samples, it is 100 * (2 - 1) = 100.
        values[p] = std::max(0.f, values[p] * k * biased - biased);
    }

    smoothError(map, averageSamples, progress);

    auto const [wellSampled, total] = wellSampledSum(map, counts);
    // Also covers the case of no well-sampled pixel, where both the count and the sum are 0.
    if (total == 0.0) {
        return uniformMap(size);
    }
    // The first scaling brings the mean to 1, which gives the floor its meaning; the floor then
    // raises the mean, so a second scaling is needed. Values 0 and 4 become 0 and 2, then 0.1 and
    // 2, and finally about 0.095 and 1.905. Poorly sampled pixels are scaled and floored too, but
    // do not influence the factors.
    scale(map, float(double(wellSampled) / total));
    std::replace_if(map.data(), map.data() + pixelCount, [](float const v) { return v < IMPORTANCE_FLOOR; },
                    IMPORTANCE_FLOOR);
    scale(map, float(double(wellSampled) / wellSampledSum(map, counts).second));
    return map;
}

// The template's body is visible only here, so an error type without an instantiation below would
// fail to link.
template Optional<Bitmap<float, false>> Adaptivity::getImportanceFromError<Rgb>(
    NlmBitmap<Rgb> const&, NlmBitmap<Rgb> const&, NlmBitmap<float> const&, RecomputeMode, ProgressSegment*,
    float*) const;
template Optional<Bitmap<float, false>> Adaptivity::getImportanceFromError<float>(
    NlmBitmap<float> const&, NlmBitmap<Rgb> const&, NlmBitmap<float> const&, RecomputeMode, ProgressSegment*,
    float*) const;

void Adaptivity::smoothError(Bitmap<float, false>& map, float const averageSamples,
                             ProgressSegment* const progress) const {
    // Sigma is a quarter of the tap count in each branch. Bounds belong to the narrower filter: an
    // average of exactly 30 takes 13 taps.
    if (averageSamples < 30.f) {
        smoothWith<15>(3.75f, map, progress);
    } else if (averageSamples < 40.f) {
        smoothWith<13>(3.25f, map, progress);
    } else if (averageSamples < 50.f) {
        smoothWith<11>(2.75f, map, progress);
    } else if (averageSamples < 70.f) {
        smoothWith<9>(2.25f, map, progress);
    } else if (averageSamples < 90.f) {
        smoothWith<7>(1.75f, map, progress);
    } else {
        smoothWith<5>(1.25f, map, progress);
    }
}

bool Adaptivity::reachesTarget(float const error, float const target) noexcept {
    // Truncation lets a slightly larger error pass: 0.0209 meets a target of 0.02, as both become
    // 20.
    return target > 0.f && errorStatistic(error) <= errorStatistic(target);
}

std::uint64_t Adaptivity::errorStatistic(float const error) noexcept {
    float const thousandths = error * 1000.f;
    // Negative and NaN inputs give 0, since converting them to an unsigned integer is not defined.
    return thousandths > 0.f ? std::uint64_t(thousandths) : 0;
}

} // namespace Tessra::Abstract

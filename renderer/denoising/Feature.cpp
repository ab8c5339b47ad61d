/*
 * Turns a guide image and its mean squares into the normalised values, variances and gradients
 * that the filter kernels read. The constructor converts the squares to variances in the caller's
 * bitmap. create() then clears an unused fourth lane, rescales, optionally smooths and derives the
 * gradient, and sets the pixel pointers last, so they stay null after a cancelled run. A completed
 * feature can be halved into one that owns its images and needs no create() of its own.
 */
#include "renderer/denoising/Feature.h"

#include "base/common/Exception.h"
#include "base/system/Resources.h"
#include "base/thread/ParallelFor.h"
#include "renderer/denoising/Gradient.h"
#include "renderer/denoising/NlmVectorFilter.h"
#include "renderer/denoising/PixelRows.h"
#include "renderer/denoising/ProgressSegment.h"
#include "renderer/denoising/Scaling.h"
#include "renderer/denoising/SpatialFilter.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace Tessra {

namespace {

// The guide's pre-filter: 7 x 7 search window, 5 x 5 patches, a weight per lane.
using PrefilterKernel = NlmVectorFilter<Float4, 11, 5>;

// The share of a feature's pre-filter in the progress of its filtering run.
constexpr float PREFILTER_SHARE = 1.f / 60.f;
// 1 / 0.3^2 in single precision: the pre-filter's strength.
constexpr float PREFILTER_INV_STRENGTH_SQ = 11.111111f;

// An integer -1 has all bits set, so a bitwise and keeps the first three lanes and clears the
// fourth, whatever it held.
Float4 const NO_FOURTH_LANE = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));

} // namespace

Feature<Float4>::Feature(NlmBitmap<Float4>& value, NlmBitmap<Float4>& squares, FeatureSettings<Float4> const& settings,
                         NlmBitmap<float> const& samples, bool const scalarChannel)
    : mValue(&value),
      mVariance(&squares),
      mDistanceScale(settings.distanceScale),
      mNormalizationFloor(settings.normalizationFloor),
      mVarianceCancellation(settings.varianceCancellation),
      mName(settings.name),
      mPrefilter(settings.prefilter),
      mHasScalarChannel(scalarChannel),
      mChannels(scalarChannel ? 4 : 3) {
    if (squares.size() != value.size() || samples.size() != value.size()) {
        STOP;
    }
    std::int64_t const count = mValue->pixelCount();
    for (std::int64_t p = 0; p < count; ++p) {
        float const n = samples[p];
        // One sample says nothing about the spread, and the divisor n - 1 would be 0.
        if (n < 2.f) {
            (*mVariance)[p] = Float4(0.f);
        } else {
            // The variance of the mean is (mean square - squared mean) / (n - 1): with n = 5, mean
            // 2 and mean square 5 it is (5 - 4) / 4 = 0.25. Rounding can push the difference below
            // 0, hence the clamp.
            Float4 const mean = (*mValue)[p];
            (*mVariance)[p] = max((*mVariance)[p] - mean * mean, _mm_setzero_ps()) / Float4(n - 1.f);
        }
    }
}

// A pointer to the other feature's own bitmap must be aimed at this one's, while a creator's
// bitmap stays where it is. The raw pixel pointers are taken over unchanged, which needs a moved
// bitmap to keep its buffer's address.
Feature<Float4>::Feature(Feature&& other) noexcept
    : mValue(other.mValue == &other.mOwnValue ? &mOwnValue : other.mValue),
      mVariance(other.mVariance == &other.mOwnVariance ? &mOwnVariance : other.mVariance),
      mOwnValue(std::move(other.mOwnValue)),
      mOwnVariance(std::move(other.mOwnVariance)),
      mGradient(std::move(other.mGradient)),
      mValues(std::exchange(other.mValues, nullptr)),
      mVariances(std::exchange(other.mVariances, nullptr)),
      mGradients(std::exchange(other.mGradients, nullptr)),
      mDistanceScale(other.mDistanceScale),
      mNormalizationFloor(other.mNormalizationFloor),
      mVarianceCancellation(other.mVarianceCancellation),
      mName(std::move(other.mName)),
      mPrefilter(other.mPrefilter),
      mHasScalarChannel(other.mHasScalarChannel),
      mChannels(other.mChannels) {}

// The pixel pointers are read from the images just moved in, which works because those members are
// declared, and so initialised, before them.
Feature<Float4>::Feature(Feature const& source, NlmBitmap<Float4>&& value, NlmBitmap<Float4>&& variance,
                         NlmBitmap<Float4>&& gradient)
    : mValue(&mOwnValue),
      mVariance(&mOwnVariance),
      mOwnValue(std::move(value)),
      mOwnVariance(std::move(variance)),
      mGradient(std::move(gradient)),
      mValues(mOwnValue.data()),
      mVariances(mOwnVariance.data()),
      mGradients(mGradient.data()),
      mDistanceScale(source.mDistanceScale),
      mNormalizationFloor(source.mNormalizationFloor),
      mVarianceCancellation(source.mVarianceCancellation),
      mName(source.mName),
      mPrefilter(source.mPrefilter),
      mHasScalarChannel(source.mHasScalarChannel),
      mChannels(source.mChannels) {}

template <int FACTOR>
Feature<Float4> Feature<Float4>::getScaledDown(ProgressSegment* const progress) const {
    // Only a complete feature has its gradient.
    if (mGradient.size() != mValue->size()) {
        STOP;
    }
    // The gradient is halved like the values, not computed anew at the coarse scale.
    NlmBitmap<Float4> value = Scaling::gaussian<Float4, FACTOR, 1>(*mValue, progress);
    // Weights enter a variance squared: averaging two independent values of variance 4 with
    // weights 0.5 gives 0.25 * 4 + 0.25 * 4 = 2.
    NlmBitmap<Float4> variance = Scaling::gaussian<Float4, FACTOR, 2>(*mVariance, progress);
    NlmBitmap<Float4> gradient = Scaling::gaussian<Float4, FACTOR, 1>(mGradient, progress);
    return Feature(*this, std::move(value), std::move(variance), std::move(gradient));
}

template Feature<Float4> Feature<Float4>::getScaledDown<2>(ProgressSegment*) const;

bool Feature<Float4>::create(ProgressSegment* const progress) {
    Scheduler& scheduler = progress->scheduler();
    // Cleared before normalize(), the unused lane is constant and comes out as 0, so it adds
    // nothing to guide differences.
    if (mChannels == 3) {
        forEachPixel(mValue->size(), scheduler, [this](std::int64_t const p) {
            (*mValue)[p] = _mm_and_ps((*mValue)[p], NO_FOURTH_LANE);
            (*mVariance)[p] = _mm_and_ps((*mVariance)[p], NO_FOURTH_LANE);
        });
    }
    normalize(scheduler);

    if (mPrefilter) {
        progress->open(PREFILTER_SHARE);
        PrefilterKernel prefilter(mValue->data(), mVariance->data(), 1.f, 1e-6f, PREFILTER_INV_STRENGTH_SQ,
                                  mValue->size());
        if (!prefilter.filterInPlace(*mValue, progress)) {
            return false;
        }
    }

    mGradient.resize(mValue->size());
    Gradient<Float4> kernel;
    BatchFilter<Float4, 3, Gradient<Float4>, Float4> const rows{
        &kernel, mValue->data(), mGradient.data(), mValue->size(), 0, progress};
    parallelFor<int>(0, mValue->height(), 1, TASK_PRIORITY_NORMAL, scheduler, Optional<long long>(), rows);
    progress->finish();
    if (progress->isCancelled()) {
        return false;
    }

    // The gradient divides the guide distance, so it is kept at least as large as the noise:
    // gradient 0.01 with variance 0.04 becomes 0.04.
    forEachPixel(mGradient.size(), scheduler,
                 [this](std::int64_t const p) { mGradient[p] = max(mGradient[p], (*mVariance)[p]); });
    mValues = mValue->data();
    mVariances = mVariance->data();
    mGradients = mGradient.data();
    return true;
}

void Feature<Float4>::normalize(Scheduler& scheduler) {
    std::int64_t const count = mValue->pixelCount();
    // Inverted bounds let the first number replace both; a lane without any number ends with a
    // range of minus infinity, which is rejected below.
    Float4 lowest(std::numeric_limits<float>::infinity());
    Float4 highest(-std::numeric_limits<float>::infinity());
    for (std::int64_t p = 0; p < count; ++p) {
        // A value that is not a number leaves the bounds as they were.
        lowest = min((*mValue)[p], lowest);
        highest = max((*mValue)[p], highest);
    }
    // Lanes whose range is empty, or not a finite positive number, scale to 0.
    Float4 const range = highest - lowest;
    Float4 const valid = _mm_and_ps(_mm_cmpgt_ps(range, _mm_setzero_ps()),
                                    _mm_cmplt_ps(range, Float4(std::numeric_limits<float>::infinity())));
    Float4 const scale = _mm_and_ps(Float4(1.f) / range, valid);
    // The offset is masked too, since subtracting an infinite minimum and multiplying by 0 would
    // give NaN.
    Float4 const offset = _mm_and_ps(lowest, valid);
    Float4 const scaleSq = scale * scale;
    // A lane from 2 to 6 has scale 0.25: a value of 3 becomes 0.25, and a variance of 0.8 becomes
    // 0.8 * 0.0625 = 0.05.
    forEachPixel(mValue->size(), scheduler, [&](std::int64_t const p) {
        (*mValue)[p] = ((*mValue)[p] - offset) * scale;
        (*mVariance)[p] = (*mVariance)[p] * scaleSq;
    });
}

} // namespace Tessra

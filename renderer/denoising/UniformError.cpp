/*
 * Estimates how noisy a render still is from its beauty, the squared beauty and the sample counts,
 * and separately cleans outlier pixels out of the beauty. Both entry points first load the shared
 * `input` from the frame buffer and then derive a per-pixel variance from it, so each overwrites
 * what the other loaded and the two must not overlap. `progress` supplies the scheduler and the
 * cancel state to both.
 */
#include "renderer/denoising/UniformError.h"

#include "base/system/Resources.h"
#include "renderer/api/Logger.h"
#include "renderer/denoising/GaussianSeparable.h"
#include "renderer/denoising/NlmOutlierRemoval.h"
#include "renderer/denoising/PixelVariance.h"

#include <cstdint>
#include <smmintrin.h>

namespace Tessra {

namespace {

// The error reported when nothing could be measured: the largest relative error, which never
// meets a target below 100 percent.
constexpr float UNKNOWN_ERROR = 1.f;

using OutlierKernel = NlmFilter<Rgb, 5, 3, Rgb, Rgb>;

} // namespace

UniformError::UniformError(Scheduler* const scheduler, RunState const& runState, Abstract::Logger* const logger,
                           unsigned const interval, Bucket const& region, Flags<NlmFeature> const features)
    : Adaptivity(interval, region, features, String("uniform error")),
      progress{scheduler, &runState, logger, ProgressSegment::now(), 0.f, 0.f, 0.f} {
    if (logger) {
        logger->progress(0.f);
    }
}

float UniformError::recomputeImportance(FrameBuffer const* const frameBuffer, RecomputeMode const mode) {
    if (!input.loadFromFramebuffer(frameBuffer, input.features, progress.scheduler())) {
        changeCallbacks();
        return UNKNOWN_ERROR;
    }
    Scheduler& scheduler = progress.scheduler();
    // Both bitmaps are converted before the variance is computed, so that the error is measured in
    // display gamma. The conversion works in place and `input` stays converted afterwards;
    // filterImage loads it again and skips this step.
    applyDisplayGamma(input.beauty, scheduler);
    applyDisplayGamma(input.beautySqr, scheduler);
    NlmBitmap<Rgb> variance(input.beauty.size());
    computeMeanVariance(input.beauty, input.beautySqr, input.samples, variance.data(), scheduler);

    float error = 0.f;
    Optional<Bitmap<float, false>> result =
        getImportanceFromError<Rgb>(variance, input.beauty, input.samples, mode, &progress, &error);
    // An empty result leaves the importance of the previous call in place.
    if (result) {
        importance = std::move(*result);
    }
    changeCallbacks();
    return error;
}

Optional<NlmBitmap<Rgb>> UniformError::filterImage(FrameBuffer const* const frameBuffer, float) {
    if (!input.loadFromFramebuffer(frameBuffer, Flags<NlmFeature>(), progress.scheduler())) {
        return {};
    }
    Pixel const size = input.beauty.size();
    std::int64_t const pixelCount = input.beauty.pixelCount();
    Scheduler& scheduler = progress.scheduler();

    Bitmap<Rgb, false> variance(size);
    computeMeanVariance(input.beauty, input.beautySqr, input.samples, variance.data(), scheduler);
    Float4 varianceSum = _mm_setzero_ps();
    for (std::int64_t p = 0; p < pixelCount; ++p) {
        // The aligned load and store move four floats at once, so each Rgb has to start on a
        // 16-byte boundary and span 16 bytes. The filled value is written back because the
        // Gaussian below reads this bitmap.
        Float4 const filled = fillMissingVariance(_mm_load_ps(&variance[p].r));
        _mm_store_ps(&variance[p].r, filled);
        varianceSum = varianceSum + filled;
    }
    // For an image without pixels the zero sum is kept: 0 / 0 would be NaN and would spread into
    // epsilon.
    Float4 const meanVariance = pixelCount > 0 ? varianceSum / Float4(float(pixelCount)) : varianceSum;
    Bitmap<Rgb, false> const smoothed = GaussianSeparable<Rgb, 3, 1, 1>(0.5f).getFilteredImage(variance, &progress);

    // One percent of the mean variance, so that it scales with the noise of the image: a mean of
    // 0.2 gives 0.002.
    float const epsilon = 0.01f * _mm_cvtss_f32(Detail::mean3(meanVariance));
    NlmOutlierRemoval<Rgb, 5, Rgb, Rgb> kernel(input.beauty.data(), smoothed.data(), 1.f, epsilon, 2.0408163f, size,
                                               5.f);
    NlmBitmap<Rgb> filtered(size);
    BatchFilter<Rgb, 5, OutlierKernel, Rgb> const rows{&kernel, input.beauty.data(), filtered.data(), size, 0,
                                                       &progress};
    parallelFor<int>(0, size.y, 1, TASK_PRIORITY_NORMAL, scheduler, Optional<long long>(), rows);
    // Cancelling can leave rows of `filtered` unwritten, so the image is dropped as a whole.
    if (progress.isCancelled()) {
        return {};
    }
    return Optional<NlmBitmap<Rgb>>(std::move(filtered));
}

} // namespace Tessra

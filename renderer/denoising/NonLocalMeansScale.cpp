#include "renderer/denoising/NonLocalMeans.h"

#include "base/string/ToStr.h"
#include "base/thread/ParallelFor.h"
#include "renderer/denoising/GaussianSeparable.h"
#include "renderer/denoising/Gradient.h"
#include "renderer/denoising/NlmLevelPixels.h"
#include "renderer/denoising/NlmMultiFilter.h"
#include "renderer/denoising/NlmOutlierRemoval.h"
#include "renderer/denoising/NlmSettings.h"
#include "renderer/denoising/OutlierRemoval.h"
#include "renderer/denoising/PixelRows.h"
#include "renderer/denoising/Scaling.h"

#include <cstdint>

namespace Tessra {

namespace {

// The variance image is smoothed by a 3-tap Gaussian of this sigma before it guides the filters.
constexpr float VARIANCE_SIGMA = 0.75f;
// Both outlier passes: how many spreads from its neighbourhood a value may lie.
constexpr float OUTLIER_FACTOR = 5.f;
// The outlier pass of the image: 1 / 0.7^2, and its epsilon as a share of the mean variance.
constexpr float OUTLIER_INV_STRENGTH_SQ = 2.0408163f;
constexpr float OUTLIER_EPSILON_SHARE = 0.01f;
// The three-strength pass subtracts twice the variance from a squared difference.
constexpr float MAIN_ALPHA = 2.f;
// The recursion needs a half image of at least 2 x 2 pixels.
constexpr int LEAST_RECURSION_SIZE = 4;

void filterRows(auto const& rows, int const height, ProgressSegment& progress) {
    parallelFor<int>(0, height, 1, TASK_PRIORITY_NORMAL, progress.scheduler(), Optional<long long>(), rows);
    progress.finish();
}

// Step 5 of filterScale: the variance of the first pass's result, outliers removed, for the second
// pass; the smoothed variance takes the outlier-free raw variance for the half level.
void prepareSecondPassVariance(NlmBitmap<Rgb>& variance, NlmBitmap<Rgb>& smoothedVariance,
                               NlmBitmap<float> const& weightSums, ProgressSegment& progress) {
    Pixel const size = variance.size();
    prepareSecondPassVariance(variance, smoothedVariance, weightSums, progress);

    // Step 6: a second, small pass over the first result.
    trace(String("2nd pass filtering"));
    progress.open(NlmSettings::Durations::secondPass[level - 1]);
    NlmFilter<Rgb, 7, 3, Rgb, Rgb> second(output.data(), variance.data(), 0.f, 0.f,
                                          1.f / (strengthScale * strengthScale), size);
    second.features = features;
    if (!second.filterInPlace(output, &progress)) {
        return false;
    }
    if (size.x < LEAST_RECURSION_SIZE || size.y < LEAST_RECURSION_SIZE) {
        return true;
    }

    // Step 7 and 8: the half level, with its features halved alongside.
    trace(String("Downscaling image"));
    NlmBitmap<Rgb> coarseImage = Scaling::gaussian<Rgb, 2, 1>(output, &progress);
    NlmBitmap<Rgb> coarseVariance = Scaling::gaussian<Rgb, 2, 2>(smoothedVariance, &progress);
    FeatureStack coarseFeatures;
    addHalvedFeatures(features, coarseFeatures, progress);
    NlmBitmap<Rgb> coarseOutput(coarseImage.size());
    if (!filterScale<19, 1, 3>(coarseImage, coarseVariance, meanVariance * 0.25f, &coarseFeatures, coarseOutput,
                               strengthScale * 0.5f, level - 1)) {
        return false;
    }

    // Step 9: the coarse result and the fine result's low-pass part, both back at full size.
    trace(String("Upscaling image"));
    NlmBitmap<Rgb> const coarse = Scaling::bilinear<Rgb>(coarseOutput, size, &progress);
    NlmBitmap<Rgb> const lowPass =
        Scaling::bilinear<Rgb>(Scaling::gaussian<Rgb, 2, 1>(output, &progress), size, &progress);

    // Step 10: the fine detail over the coarse result, except where the coarse result has edges.
    trace(String("Merging levels"));
    return mergeLevels(output, lowPass, coarse, progress);
}

template bool NonLocalMeans::filterScale<19, 5, 7>(NlmBitmap<Rgb>&, NlmBitmap<Rgb>&, Rgb const&, FeatureStack*,
                                                   NlmBitmap<Rgb>&, float, int);
template bool NonLocalMeans::filterScale<19, 1, 3>(NlmBitmap<Rgb>&, NlmBitmap<Rgb>&, Rgb const&, FeatureStack*,
                                                   NlmBitmap<Rgb>&, float, int);

} // namespace Tessra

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

// Step 2 of filterScale: the image's fireflies removed in place. False when the session was cancelled.
bool removeOutliers(NlmBitmap<Rgb>& image, NlmBitmap<Rgb>& smoothedVariance, Rgb const& meanVariance,
                    ProgressSegment& progress) {
    progress.open(NlmSettings::Durations::outliers);
    float const epsilon = OUTLIER_EPSILON_SHARE * meanVariance.average();
    NlmOutlierRemoval<Rgb, 5, Rgb, Rgb> outliers(image.data(), smoothedVariance.data(), 1.f, epsilon,
                                                 OUTLIER_INV_STRENGTH_SQ, image.size(), OUTLIER_FACTOR);
    return outliers.filterInPlace(image, &progress);
}

// Step 5 of filterScale: the variance of the first pass's result, outliers removed, for the second
// pass; the smoothed variance takes the outlier-free raw variance for the half level.
void prepareSecondPassVariance(NlmBitmap<Rgb>& variance, NlmBitmap<Rgb>& smoothedVariance,
                               NlmBitmap<float> const& weightSums, ProgressSegment& progress) {
    Pixel const size = variance.size();
    OutlierRemoval<Rgb, 3> varianceOutliers(OUTLIER_FACTOR);
    filterRows(BatchFilter<Rgb, 3, OutlierRemoval<Rgb, 3>, Rgb>{&varianceOutliers, variance.data(),
                                                                smoothedVariance.data(), size, 0, &progress},
               size.y, progress);
    forEachPixel(size, progress.scheduler(), [&](std::int64_t const p) {
        _mm_store_ps(&variance[p].r, Detail::secondPassVariance(Detail::loadRgb(variance[p]), weightSums[p]));
    });
}

// Step 6 of filterScale: a small filter over the first pass's result, in place. False when the
// session was cancelled.
bool filterSecondPass(NlmBitmap<Rgb>& output, NlmBitmap<Rgb>& variance, Pixel const size, FeatureStack* const features,
                      float const strengthScale, ProgressSegment& progress) {
    NlmFilter<Rgb, 7, 3, Rgb, Rgb> second(output.data(), variance.data(), 0.f, 0.f,
                                          1.f / (strengthScale * strengthScale), size);
    second.features = features;
    return second.filterInPlace(output, &progress);
}

// Step 7 of filterScale: the features halved alongside the image.
void addHalvedFeatures(FeatureStack const* const features, FeatureStack& coarseFeatures, ProgressSegment& progress) {
    if (features) {
        for (int i = 0; i < features->size(); ++i) {
            coarseFeatures.add((*features)[i].getScaledDown<2>(&progress));
        }
    }
}

// Step 10 of filterScale: the fine detail over the coarse result, except where the coarse result
// has edges. False when the session was cancelled.
bool mergeWithCoarseLevel(NlmBitmap<Rgb>& output, NlmBitmap<Rgb> const& lowPass, NlmBitmap<Rgb> const& coarse,
                          ProgressSegment& progress) {
    Pixel const size = output.size();
    NlmBitmap<Rgb> gradient(size);
    Gradient<Rgb> gradientKernel;
    filterRows(
        BatchFilter<Rgb, 3, Gradient<Rgb>, Rgb>{&gradientKernel, coarse.data(), gradient.data(), size, 0, &progress},
        size.y, progress);
    if (progress.isCancelled()) {
        return false;
    }
    forEachPixel(size, progress.scheduler(), [&](std::int64_t const p) {
        Float4 const merged = Detail::mergeLevels(Detail::loadRgb(output[p]), Detail::loadRgb(lowPass[p]),
                                                  Detail::loadRgb(coarse[p]), Detail::loadRgb(gradient[p]));
        _mm_store_ps(&output[p].r, merged);
    });
    return true;
}

} // namespace

template <int FOOTPRINT, int SMALL, int LARGE>
bool NonLocalMeans::filterScale(NlmBitmap<Rgb>& image, NlmBitmap<Rgb>& variance, Rgb const& meanVariance,
                                FeatureStack* const features, NlmBitmap<Rgb>& output, float const strengthScale,
                                int const level) {
    Pixel const size = image.size();
    if (image.isEmpty()) {
        return true;
    }

    // Step 1: the smoothed variance SV guides the outlier pass and the three-strength pass.
    trace(String("Smoothing sample variance"));
    NlmBitmap<Rgb> smoothedVariance =
        GaussianSeparable<Rgb, 3, 1, 1>(VARIANCE_SIGMA).getFilteredImage(variance, &progress);

    // Step 2: fireflies out of the image before anything averages them in (full resolution only).
    if (level >= 2) {
        trace(String("Removing outliers"));
        if (!removeOutliers(image, smoothedVariance, meanVariance, progress)) {
            return false;
        }
    }

    // Step 3: three strengths at once, each with the derivative that scores it.
    NlmMultiFilter<FOOTPRINT, SMALL, LARGE, 3> main(image.data(), smoothedVariance.data(), MAIN_ALPHA, 0.f,
                                                    strengthScale, size);
    main.features = features;
    main.featureScale = NlmSettings::featureThreshold[level - 1];
    NlmBitmap<float> weightSums;
    trace(String("FILTERING LEVEL ") + toStr(level));
    progress.open(NlmSettings::Durations::main[level - 1]);
    {
        // Every element is written by the pass, so the bitmap needs no clearing.
        NlmBitmap<MultiWeight<3>> candidates(size);
        if (!main.getFilteredImage(image, candidates, weightSums, &progress)) {
            return false;
        }
        // Step 4: the per-pixel choice among the strengths.
        if (!reduceMultiweightBitmap(candidates, image, variance, output, level)) {
            return false;
        }
    }
    if (level < 2) {
        return true;
    }

    // Step 5: the variances of the second pass and of the half level.
    prepareSecondPassVariance(variance, smoothedVariance, weightSums, progress);

    // Step 6: a second, small pass over the first result.
    trace(String("2nd pass filtering"));
    progress.open(NlmSettings::Durations::secondPass[level - 1]);
    if (!filterSecondPass(output, variance, size, features, strengthScale, progress)) {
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
    return mergeWithCoarseLevel(output, lowPass, coarse, progress);
}

template bool NonLocalMeans::filterScale<19, 5, 7>(NlmBitmap<Rgb>&, NlmBitmap<Rgb>&, Rgb const&, FeatureStack*,
                                                   NlmBitmap<Rgb>&, float, int);
template bool NonLocalMeans::filterScale<19, 1, 3>(NlmBitmap<Rgb>&, NlmBitmap<Rgb>&, Rgb const&, FeatureStack*,
                                                   NlmBitmap<Rgb>&, float, int);

} // namespace Tessra

/*
 * Denoises a rendered image with non-local-means filters and measures its noise for adaptive
 * sampling. The quick path loads only the beauty, applies display gamma, derives an error from the
 * variance and turns the quick filter's risk estimate into a new importance map. The full path
 * loads beauty and guides, stacks the guides as features and runs a larger filter without the
 * display gamma. Both work on the shared `input` and alter it in place, so it has to be loaded
 * anew before each run. Guide images move from `input` into member slots, and the full path
 * empties both when it ends.
 */
#include "renderer/denoising/NonLocalMeans.h"

#include "base/common/ScopeGuard.h"
#include "base/string/ToStr.h"
#include "base/system/Resources.h"
#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/denoising/NlmSettings.h"
#include "renderer/denoising/NlmSureFilter.h"
#include "renderer/denoising/PixelRows.h"
#include "renderer/denoising/PixelVariance.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <smmintrin.h>
#include <utility>
#include <vector>

namespace Tessra {

namespace {

// The error reported when nothing could be measured: the largest relative error, which never
// meets a target below 100 percent.
constexpr float UNKNOWN_ERROR = 1.f;

// The quick filter: its strength is 1 / (0.6 s)^2 for the sensitivity s, and it subtracts twice
// the variance from a squared difference.
constexpr float FAST_STRENGTH = 0.6f;
constexpr float FAST_ALPHA = 2.f;
constexpr float FAST_EPSILON = 1e-6f;
// The calibration of the quick filter's risk estimate against the variance: only pixels with both
// above this floor count, and no ratio above the cap.
constexpr float CALIBRATION_FLOOR = 1e-6f;
constexpr float CALIBRATION_CAP = 10.f;
// Relative errors are taken against the mean square colour plus this.
constexpr float RELATIVE_ERROR_OFFSET = 1e-4f;
// The reference error's relative term is taken against the squared mean plus this.
constexpr float REFERENCE_OFFSET = 1e-6f;
// getBeautyNorm: lanes below this become 1.
constexpr float BEAUTY_NORM_FLOOR = 0.01f;

// The fourth lane is 0, so that whatever `w` holds stays out of the mean.
Float4 const THIRD = _mm_setr_ps(1.f / 3.f, 1.f / 3.f, 1.f / 3.f, 0.f);

// In the mask 0x71 the 7 multiplies lanes 0 to 2 and the 1 writes the sum to lane 0, the one read
// back. For (0.3, 0.6, 0.9, 5) the result is 0.6.
float mean3(Float4 const& value) noexcept {
    return _mm_cvtss_f32(_mm_dp_ps(value, THIRD, 0x71));
}

// Only the three colour channels decide; `w` is not looked at.
bool isFinite(Rgb const& pixel) noexcept {
    return std::isfinite(pixel.r) && std::isfinite(pixel.g) && std::isfinite(pixel.b);
}

// A colour setting scaled in all four lanes.
Rgb scaled(Rgb const& value, float const factor) noexcept {
    Rgb result;
    _mm_store_ps(&result.r, Detail::loadRgb(value) * Float4(factor));
    return result;
}

// The beauty's pixels that are not finite (in the mean or the mean square). The filters would take
// their patch terms as 0, give them full weight as neighbours and spread them over a whole window:
// for the filtering each is replaced by the mean of its finite 3 x 3 neighbours (0 without any),
// with no variance, and in the result it gets its own value back.
class NonFinitePixels {
public:
    // Two passes: the first judges every pixel by its loaded values and keeps its colour, the
    // second overwrites. With both in one pass, the colours kept for `restore` would still be
    // right, but a pixel's replacement would depend on neighbours not yet recorded.
    NonFinitePixels(NlmBitmap<Rgb>& beauty, NlmBitmap<Rgb>& beautySqr) {
        int const width = beauty.width();
        int const height = beauty.height();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (!isFinite(beauty(x, y)) || !isFinite(beautySqr(x, y))) {
                    // The row is widened before the multiplication, so that the index of a large
                    // image does not overflow an int.
                    mPixels.push_back({std::int64_t(y) * width + x, beauty(x, y)});
                }
            }
        }
        for (Original const& pixel : mPixels) {
            // The inverse of the row-major index: with a width of 100, index 205 is x = 5, y = 2.
            int const x = int(pixel.index % width);
            int const y = int(pixel.index / width);
            Rgb sum;
            int count = 0;
            // The window is cut at the image's edges, so a corner pixel has three neighbours. The
            // pixel itself lies in the window but fails the test below, being not finite, and
            // needs no exclusion of its own.
            for (int ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1); ++ny) {
                for (int nx = std::max(0, x - 1); nx <= std::min(width - 1, x + 1); ++nx) {
                    if (isFinite(beauty(nx, ny)) && isFinite(beautySqr(nx, ny))) {
                        sum = sum + beauty(nx, ny);
                        ++count;
                    }
                }
            }
            Rgb const stand = count > 0 ? sum / float(count) : Rgb();
            float const alpha = beauty[pixel.index].w;
            beauty[pixel.index] = stand;
            beauty[pixel.index].w = alpha;
            // A mean square equal to the squared mean is what a pixel without any noise has, hence
            // no variance.
            beautySqr[pixel.index] = stand * stand;
        }
    }

    // Every result pixel that is not finite takes the noisy one; the replaced pixels take their own
    // values back.
    void restore(NlmBitmap<Rgb>& output, NlmBitmap<Rgb> const& noisy) const {
        // `noisy` is expected to be the beauty after the replacement, so this fallback puts in a
        // finite colour.
        for (std::int64_t p = 0; p < output.pixelCount(); ++p) {
            if (!isFinite(output[p])) {
                output[p] = noisy[p];
            }
        }
        // This has to follow the loop above, which would otherwise overwrite the original values
        // that are not finite with their replacements.
        for (Original const& pixel : mPixels) {
            output[pixel.index] = pixel.value;
        }
    }

private:
    // `index` is row-major; `value` is the whole pixel, `w` included, as it was before the
    // replacement.
    struct Original {
        std::int64_t index;
        Rgb value;
    };

    // Filled once by the constructor, in row-major order; empty when every pixel is finite.
    std::vector<Original> mPixels;
};

} // namespace

NonLocalMeans::NonLocalMeans(Abstract::Settings const& settings, Scheduler* const scheduler, RunState const& runState,
                             Abstract::Logger* const logger, unsigned const interval, Bucket const& region,
                             Flags<NlmFeature> const features)
    : Adaptivity(interval, region, features, String("full")),
      textureBlur(settings.value<SettingId::DenoiseTextureBlur>()),
      progress{scheduler, &runState, logger, ProgressSegment::now(), 0.f, 0.f, 0.f} {
    if (logger) {
        logger->progress(0.f);
    }
}

// Loads the beauty without guides and runs the quick filter at sensitivity 1. The callbacks run
// only in the modes that may change the importance map; a failed load returns before them and
// leaves the map alone.
float NonLocalMeans::recomputeImportance(FrameBuffer const* const frameBuffer, RecomputeMode const mode) {
    if (!input.loadFromFramebuffer(frameBuffer, Flags<NlmFeature>(), progress.scheduler())) {
        trace(String("Adaptivity: the frame buffer has no sampling statistics"));
        return UNKNOWN_ERROR;
    }
    float const error = filterFast(nullptr, nullptr, nullptr, mode, 1.f);
    if (mode != RecomputeMode::ErrorOnly) {
        changeCallbacks();
    }
    return error;
}

// `features`, `output` and `reference` may each be null. The returned error describes the noisy
// input, not the filtered image: it is the root of a mean of ratios capped at 1, so it does not
// exceed 1. With ErrorOnly the work ends there, and `importance` stays as it is.
float NonLocalMeans::filterFast(FeatureStack* const features, NlmBitmap<Rgb>* const output,
                                NlmBitmap<Rgb> const* const reference, RecomputeMode const mode,
                                float const sensitivity) {
    Pixel const size = input.beauty.size();
    std::int64_t const pixelCount = input.beauty.pixelCount();
    Scheduler& scheduler = progress.scheduler();

    // Step 1: the display-gamma image and the variance V of its pixel means.
    NonFinitePixels const nonFinite(input.beauty, input.beautySqr);
    // By now the pixels that are not finite have been replaced, so neither the gamma nor the
    // variance below meets one.
    applyDisplayGamma(input.beauty, scheduler);
    applyDisplayGamma(input.beautySqr, scheduler);
    NlmBitmap<Rgb> variance(size);
    computeMeanVariance(input.beauty, input.beautySqr, input.samples, variance.data(), scheduler);

    // Step 2 and 3: the mean relative error over the pixels that have one.
    std::int64_t positive = 0;
    double relativeSum = 0.0;
    for (std::int64_t p = 0; p < pixelCount; ++p) {
        Float4 const colour = Detail::loadRgb(input.beauty[p]);
        float const relative = std::min(
            1.f, mean3(Detail::loadRgb(variance[p])) / (mean3(colour * colour) + RELATIVE_ERROR_OFFSET));
        // Pixels without measured variance enter neither the sum nor the count, so flat areas do
        // not dilute the error. Ratios of 0.04, 0.04, 0 and 0 give a mean of 0.04, not 0.02.
        if (relative > 0.f) {
            ++positive;
            relativeSum += relative;
        }
    }
    float const meanError = positive > 0 ? float(relativeSum / double(positive)) : 0.f;
    if (mode == RecomputeMode::ErrorOnly) {
        // The ratio is variance over squared colour, so its root is a relative deviation. A grey
        // of 0.5 with variance 0.0025 gives 0.0025 / 0.2501, about 0.01, and thus an error of
        // about 0.1.
        return std::sqrt(meanError);
    }

    // Step 4 and 5: the quick filter with the derivative of its output.
    NlmBitmap<Rgb> ownOutput;
    NlmBitmap<Rgb>& filtered = output ? *output : ownOutput;
    filtered.resize(size);
    // The sensitivity enters squared, like the differences it scales: 1 gives a strength of 1 /
    // 0.36, about 2.78, and 2 gives 1 / 1.44, about 0.69.
    NlmSureFilter<7, 3, 0> fast(input.beauty.data(), variance.data(), FAST_ALPHA, FAST_EPSILON,
                                1.f / ((FAST_STRENGTH * sensitivity) * (FAST_STRENGTH * sensitivity)), size);
    fast.features = features;
    NlmBitmap<Rgb> derivative;
    trace(String("Filtering beauty"));
    // Without a complete output and derivative there is no risk to estimate, so the importance map
    // keeps its previous content.
    if (!fast.getFilteredImage(input.beauty, filtered, derivative, &progress)) {
        return 0.f;
    }

    // Step 6: the filter's own risk estimate per pixel.
    NlmBitmap<float> error(size);
    forEachPixel(size, scheduler, [&](std::int64_t const p) {
        Float4 const v = Detail::loadRgb(variance[p]);
        Float4 const difference = Detail::loadRgb(filtered[p]) - Detail::loadRgb(input.beauty[p]);
        // Stein's unbiased risk estimate per channel: (2 F' - 1) V + (F - I)^2. With a derivative
        // of 0.25, a variance of 0.04 and a difference of 0.2 it is -0.5 * 0.04 + 0.04 = 0.02. It
        // can be negative, down to about -V where the filter changes nothing and the derivative is
        // 0.
        Float4 const risk = (Float4(2.f) * Detail::loadRgb(derivative[p]) - Float4(1.f)) * v + difference * difference;
        // Three times the mean is the sum over the channels; the risk of 0.02 in each channel
        // gives 0.06.
        error[p] = 3.f * mean3(risk);
    });

    // Step 7: calibrate the estimate against the variance where both are measurable.
    double ratioSum = 0.0;
    std::int64_t ratioCount = 0;
    for (std::int64_t p = 0; p < pixelCount; ++p) {
        float const meanVariance = mean3(Detail::loadRgb(variance[p]));
        // The floor also drops pixels of negative risk, whose ratio would have the wrong sign, and
        // keeps the division away from 0.
        if (error[p] > CALIBRATION_FLOOR && meanVariance > CALIBRATION_FLOOR) {
            // The cap keeps a few pixels of tiny risk from dominating the mean: a variance of 0.04
            // over an error of 0.0001 counts as 10, not 400.
            ratioSum += std::min(CALIBRATION_CAP, meanVariance / error[p]);
            ++ratioCount;
        }
    }
    // When no pixel qualifies, the divisor of 1 avoids 0 / 0; the calibration is then 0, and so is
    // every error handed to the map.
    float const calibration = float(ratioSum / double(std::max<std::int64_t>(ratioCount, 1)));
    forEachPixel(size, scheduler, [&](std::int64_t const p) { error[p] *= calibration; });

    // Step 8 to 10.
    Optional<Bitmap<float, false>> map =
        getImportanceFromError<float>(error, filtered, input.samples, RecomputeMode::Update, &progress, nullptr);
    // Without a new map the previous one stays in use.
    if (map) {
        importance = std::move(*map);
    }
    computeReferenceError(filtered, reference);
    return std::sqrt(meanError);
}

// Denoises the frame buffer with the guides chosen in `input.features`. The result is empty when
// loading, preparing a feature or filtering fails.
Optional<NlmBitmap<Rgb>> NonLocalMeans::filterImage(FrameBuffer const* const frameBuffer, float const sensitivity) {
    // Declared before the feature stack, so it runs after the stack is destroyed, on every way
    // out; the guide images thus outlive the features built on them.
    ScopeGuard const release([this] { releaseRun(); });

    // Each denoising reports its own progress from 0.
    progress.start = 0.f;
    progress.end = 0.f;
    progress.fraction = 0.f;
    progress.report();

    if (!input.loadFromFramebuffer(frameBuffer, input.features, progress.scheduler())) {
        trace(String("Denoiser: the frame buffer lacks the denoiser's elements"));
        return {};
    }
    FeatureStack features;
    if (!input.features.isEmpty() && !addFeatures(input.features, features, sensitivity)) {
        return {};
    }
    NlmBitmap<Rgb> output(input.beauty.size());
    // Here the sensitivity acts through the features alone; the colour term gets 1.
    // `filterSavedData` passes it to both.
    if (!filter(&features, output, 1.f)) {
        return {};
    }
    return Optional<NlmBitmap<Rgb>>(std::move(output));
}

// The full filter on the loaded `input`, whose beauty, mean squares and sample counts must agree
// in size. Both callers size `output` beforehand. On false the output is incomplete, and the
// callers discard it.
bool NonLocalMeans::filter(FeatureStack* const features, NlmBitmap<Rgb>& output, float const colourSensitivity) {
    trace(String("Filtering with ONE BUFFER"));
    auto const start = std::chrono::steady_clock::now();

    // Step 2 and 3: the variance of the pixel means, with its empty lanes filled, and its mean.
    NonFinitePixels const nonFinite(input.beauty, input.beautySqr);
    Pixel const size = input.beauty.size();
    std::int64_t const pixelCount = input.beauty.pixelCount();
    NlmBitmap<Rgb> variance(size);
    computeMeanVariance(input.beauty, input.beautySqr, input.samples, variance.data(), progress.scheduler());
    forEachPixel(size, progress.scheduler(), [&](std::int64_t const p) {
        // Filling comes before the sum below, so that the mean variance includes the filled lanes.
        // Each call writes only its own pixel, so the order of the workers does not matter.
        _mm_store_ps(&variance[p].r, fillMissingVariance(Detail::loadRgb(variance[p])));
    });
    // The sum in pixel order, whatever the workers.
    Float4 sum = _mm_setzero_ps();
    // Float addition depends on its order; a sum split among workers could differ in its last bits
    // from run to run.
    for (std::int64_t p = 0; p < pixelCount; ++p) {
        sum = sum + Float4(_mm_load_ps(&variance[p].r));
    }
    Rgb const meanVariance = Rgb::fromFloat4(pixelCount > 0 ? sum / Float4(float(pixelCount)) : sum);

    // Step 4 and 5.
    if (!filterScale<19, 5, 7>(input.beauty, variance, meanVariance, features, output, colourSensitivity, 2)) {
        return false;
    }
    // `input.beauty` still holds the replacements here, which makes it a finite fallback for the
    // output. Pixels replaced before the filtering then return to their loaded values, finite or
    // not.
    nonFinite.restore(output, input.beauty);
    auto const elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    trace(String("ELAPSED ") + toStr(std::int64_t(elapsed.count() / 1000000)) + String(" ms."));
    return true;
}

// Denoises images saved on disk. `interval` serves both as the number given to the loader and as
// the sample count of every pixel; the Pixel argument has no influence, since the size comes from
// the loaded data.
Optional<NlmBitmap<Rgb>> NonLocalMeans::filterSavedData(String const& directory, Pixel, Flags<NlmFeature> const which,
                                                        float const sensitivity) {
    ScopeGuard const release([this] { releaseRun(); });
    // Clears leftovers of an earlier run first, so that a guide missing on disk is not replaced by
    // an old one of the same size.
    releaseRun();

    // A guide that cannot be read stops the load but not the denoising: the beauty alone counts.
    input.loadFromDisk(which, directory, int(interval));
    Pixel const size = input.getSize();
    if (input.beauty.isEmpty() || input.beauty.size() != size || input.beautySqr.size() != size) {
        return {};
    }
    input.passes = int(interval);
    // Every pixel is given the same count, for instance 16 for an interval of 16. This must
    // precede `addFeatures`, which checks each guide's size against `input.samples`.
    input.samples.resize(size);
    input.samples.fill(float(interval));

    FeatureStack features;
    if (!which.isEmpty() && !addFeatures(which, features, sensitivity)) {
        return {};
    }
    NlmBitmap<Rgb> output(size);
    if (!filter(&features, output, sensitivity)) {
        return {};
    }
    return Optional<NlmBitmap<Rgb>>(std::move(output));
}

// Adds the wanted guides to the stack in the order of the table. A guide that is absent or of the
// wrong size is traced and skipped, and the result is still true; only a feature that cannot be
// created gives false. The images used are moved out of `input`.
bool NonLocalMeans::addFeatures(Flags<NlmFeature> const which, FeatureStack& stack, float const sensitivity) {
    // One row per guide; the pointers refer to shared settings and to members of `input` and own
    // nothing.
    struct Guide {
        NlmFeature flag;
        FeatureSettings<Rgb> const* settings;
        Optional<NlmBitmap<Rgb>>* value;
        Optional<NlmBitmap<Rgb>>* squares;
        // The sensitivity's factor in this guide's tolerance.
        float widening;
    };
    Guide const guides[] = {
        {NlmFeature::VISIBLE_NORMALS, &NlmSettings::Features::visibleNormals, &input.visibleNormals,
         &input.visibleNormalsSqr, 1.f},
        {NlmFeature::VISIBLE_DIFFUSE, &NlmSettings::Features::visibleDiffuse, &input.visibleDiffuse,
         &input.visibleDiffuseSqr, textureBlur},
        {NlmFeature::HYBRID, &NlmSettings::Features::hybrid, &input.hybrid, &input.hybridSqr, 1.f},
    };
    for (Guide const& guide : guides) {
        if (!which.has(guide.flag)) {
            continue;
        }
        // A guide needs its mean and its mean square, both at the beauty's size. The tests of the
        // optionals come first, so that an empty one is not dereferenced.
        bool const loaded = *guide.value && *guide.squares && !(*guide.value)->isEmpty() &&
                            (*guide.value)->size() == input.samples.size() &&
                            (*guide.squares)->size() == input.samples.size();
        if (!loaded) {
            trace("Feature " + guide.settings->name + " is not loaded");
            continue;
        }
        // A copy, because the scaling below belongs to this run; on the shared settings it would
        // build up from call to call.
        FeatureSettings<Rgb> settings = *guide.settings;
        float const width = guide.widening * sensitivity;
        // Distances are squared differences, so widening the tolerance by `width` divides the
        // scale by its square: a width of 2 leaves a quarter. For the diffuse guide, a texture
        // blur of 0.5 and a sensitivity of 2 cancel to a width of 1.
        settings.distanceScale = scaled(settings.distanceScale, 1.f / (width * width));
        settings.varianceCancellation = scaled(settings.varianceCancellation, sensitivity);
        if (!addRgbFeature(**guide.value, **guide.squares, settings, input.samples, stack)) {
            return false;
        }
    }
    return true;
}

// Takes over both images, leaving the caller's moved from. They stay in the member slots until
// `releaseRun`, as the feature is built on them.
bool NonLocalMeans::addRgbFeature(NlmBitmap<Rgb>& value, NlmBitmap<Rgb>& squares, FeatureSettings<Rgb> const& settings,
                                  NlmBitmap<float> const& samples, FeatureStack& stack) {
    // Read before `add` enlarges the stack, so that slot n of the members belongs to feature n. It
    // must stay below FeatureStack::CAPACITY.
    int const slot = stack.size();
    mGuideValues[slot] = NlmBitmap<Float4>(std::move(value));
    mGuideSquares[slot] = NlmBitmap<Float4>(std::move(squares));
    Feature<Float4>& feature = stack.add(mGuideValues[slot], mGuideSquares[slot],
                                         settings.convertTo<Float4>(), samples, false);
    return feature.create(&progress);
}

// Packs a scalar guide into the fourth lane of a colour guide, so that both take up one feature.
// The two scalar images need at least as many pixels as `value`, whose count drives the loop.
bool NonLocalMeans::addRgbAndFloatFeature(NlmBitmap<Rgb>& value, NlmBitmap<Rgb>& squares,
                                          FeatureSettings<Rgb> const& settings, NlmBitmap<float> const& scalar,
                                          NlmBitmap<float> const& scalarSquares,
                                          FeatureSettings<float> const& scalarSettings,
                                          NlmBitmap<float> const& samples, FeatureStack& stack) {
    for (std::int64_t p = 0; p < value.pixelCount(); ++p) {
        value[p].w = scalar[p];
        squares[p].w = scalarSquares[p];
    }
    FeatureSettings<Float4> lanes = settings.convertTo<Float4>();
    // Bit 3 of the blend mask takes lane 3 from the second operand. Colour lanes of (1, 1, 1) and
    // a scalar setting of 4 give (1, 1, 1, 4).
    constexpr int SCALAR_LANE = 0x8;
    lanes.distanceScale = _mm_blend_ps(lanes.distanceScale, Float4(scalarSettings.distanceScale), SCALAR_LANE);
    lanes.normalizationFloor =
        _mm_blend_ps(lanes.normalizationFloor, Float4(scalarSettings.normalizationFloor), SCALAR_LANE);
    lanes.varianceCancellation =
        _mm_blend_ps(lanes.varianceCancellation, Float4(scalarSettings.varianceCancellation), SCALAR_LANE);
    // The images are moved only now, after the scalars have been written into their `w`.
    int const slot = stack.size();
    mGuideValues[slot] = NlmBitmap<Float4>(std::move(value));
    mGuideSquares[slot] = NlmBitmap<Float4>(std::move(squares));
    Feature<Float4>& feature = stack.add(mGuideValues[slot], mGuideSquares[slot], lanes, samples, true);
    return feature.create(&progress);
}

// Writes two figures to the trace and changes nothing else; without a reference it does nothing.
void NonLocalMeans::computeReferenceError(NlmBitmap<Rgb> const& filtered, NlmBitmap<Rgb> const* const reference) const {
    if (!reference || reference->isEmpty()) {
        return;
    }
    double total = 0.0;
    double relative = 0.0;
    std::int64_t const pixelCount = std::min(reference->pixelCount(), filtered.pixelCount());
    for (std::int64_t p = 0; p < pixelCount; ++p) {
        // A reference pixel that is not finite is replaced by the filtered one, so it adds 0 to
        // both sums instead of spoiling them.
        Rgb const r = isFinite((*reference)[p]) ? (*reference)[p] : filtered[p];
        Float4 const difference = Detail::loadRgb(filtered[p]) - Detail::loadRgb(r);
        float const d = mean3(difference * difference);
        float const m = r.average();
        total += d;
        // With 0.5 filtered against a grey reference of 0.4, d is 0.01 and the term 0.01 /
        // 0.160001, about 0.0625; its root is a relative error of 0.25.
        relative += d / (m * m + REFERENCE_OFFSET);
    }
    // This is a sum over the pixels, not a mean, so it grows with the size of the image.
    trace(String("Error of filtered image: ") + toStr(float(total)));
    trace(String("Average relative error: ") +
                toStr(float(std::sqrt(relative / double(reference->pixelCount())))));
}

// Frees the images of a run but keeps the sample counts and the importance map. It may be called
// on an empty state, as `filterSavedData` does before loading.
void NonLocalMeans::releaseRun() noexcept {
    input.beauty = NlmBitmap<Rgb>();
    input.beautySqr = NlmBitmap<Rgb>();
    for (Optional<NlmBitmap<Rgb>>* const guide :
         {&input.visibleDiffuse, &input.visibleDiffuseSqr, &input.visibleNormals, &input.visibleNormalsSqr,
          &input.hybrid, &input.hybridSqr}) {
        // An empty optional makes `addFeatures` treat the guide as not loaded.
        guide->reset();
    }
    for (int slot = 0; slot < FeatureStack::CAPACITY; ++slot) {
        mGuideValues[slot] = NlmBitmap<Float4>();
        mGuideSquares[slot] = NlmBitmap<Float4>();
    }
}

void NonLocalMeans::trace(String const& line) const {
    DEBUG_PRINT(line);
}

// Each lane is decided on its own, the fourth included: (0.005, 0.5, 0.01) becomes (1, 0.5, 0.01),
// as the comparison is strict. A lane that is not a number fails it and passes through.
Rgb getBeautyNorm(Rgb const& value, Rgb const&) noexcept {
    Float4 const v = Detail::loadRgb(value);
    Rgb result;
    _mm_store_ps(&result.r, _mm_blendv_ps(v, Float4(1.f), _mm_cmplt_ps(v, Float4(BEAUTY_NORM_FLOOR))));
    return result;
}

} // namespace Tessra

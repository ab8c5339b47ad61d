#pragma once

#include "base/common/Flags.h"
#include "base/common/Optional.h"
#include "base/math/Float4.h"
#include "base/math/Pixel.h"
#include "base/string/String.h"
#include "renderer/denoising/Adaptivity.h"
#include "renderer/denoising/FeatureSettings.h"
#include "renderer/denoising/FeatureStack.h"
#include "renderer/denoising/MultiWeight.h"
#include "renderer/denoising/ProgressSegment.h"

namespace Tessra {

class RunState;
class Scheduler;

namespace Abstract {
class Settings;
}

// The full denoiser ("denoise.filterType" 2). While rendering it steers adaptive sampling by the
// error that a quick non-local-means filter estimates for itself (Stein's unbiased risk estimate);
// after the render it denoises the beauty with the two-level multi-scale non-local-means filter,
// guided by the visible-diffuse, visible-normals and hybrid buffers.
//
// Threading: every operation runs on the render thread, between batches of passes or after the
// render; the filters spread their rows over the frame's scheduler and are waited for. A cancel
// (run state 2) ends a filtering within about one row per worker; a stop (run state 1) does not.
// Memory: the working images are NlmBitmaps, counted in currentMemory while they exist; every way
// out of a filtering (done, cancelled, thrown) releases them, and filterImage also gives back the
// images it loaded, so that only its result stays.
class NonLocalMeans : public Abstract::Adaptivity {
public:
    // Reads "denoise.textureBlur", filters on the scheduler's workers until the run state cancels
    // and reports progress 0 through the logger (null for none).
    NonLocalMeans(Abstract::Settings const& settings, Scheduler* scheduler, RunState const& runState,
                  Abstract::Logger* logger, unsigned interval, Bucket const& region, Flags<NlmFeature> features);

    // The error of the display-gamma beauty (sqrt of its mean relative error). In the mode Update
    // the importance follows the quick filter's own error estimate and the change callbacks fire.
    // When the frame buffer lacks the elements of adaptive sampling, the importance stays and the
    // error is reported as 1, the largest.
    float recomputeImportance(FrameBuffer const* frameBuffer, RecomputeMode mode) override;

    // The denoised beauty over the region; nothing when the render was cancelled meanwhile or the
    // frame buffer lacks the denoiser's elements. `sensitivity` widens (above 1) or narrows the
    // guides' tolerances. Progress runs from 0 in each call.
    Optional<NlmBitmap<Rgb>> filterImage(FrameBuffer const* frameBuffer, float sensitivity) override;

    // The quick filter of the loaded input, gamma-corrected in place: returns sqrt of the mean
    // relative error; outside the mode ErrorOnly it also filters, writing the filtered image into
    // `output` when given, and replaces the importance (unless cancelled, which returns 0).
    // `reference`, when given, is a noise-free image whose error against the filtered one is traced.
    float filterFast(FeatureStack* features, NlmBitmap<Rgb>* output, NlmBitmap<Rgb> const* reference,
                     RecomputeMode mode, float sensitivity);

    // Denoises the loaded beauty (which it changes: outliers go) into `output`, of the beauty's size,
    // with the colour strengths scaled by `colourSensitivity`. False when cancelled.
    bool filter(FeatureStack* features, NlmBitmap<Rgb>& output, float colourSensitivity);

    // Denoises a beauty and guides saved as EXR files in `directory` ("beauty.exr", "beautySqr.exr"
    // and the guides' pairs), taking every pixel to have `interval` samples. Nothing when the beauty
    // cannot be read or the filtering was cancelled; a guide that cannot be read is left out.
    Optional<NlmBitmap<Rgb>> filterSavedData(String const& directory, Pixel pixel, Flags<NlmFeature> which,
                                             float sensitivity);

    // Adds the loaded guides in `which` to the stack as features, normals first, then diffuse, then
    // hybrid, their tolerances widened by the sensitivity. A guide that is not loaded is left out.
    // False when cancelled.
    bool addFeatures(Flags<NlmFeature> which, FeatureStack& stack, float sensitivity);

    // Adds one colour guide as a feature. The feature works on the images' pixels in place: it
    // takes them over (the two bitmaps are left empty) and keeps them until the filtering ends.
    bool addRgbFeature(NlmBitmap<Rgb>& value, NlmBitmap<Rgb>& squares, FeatureSettings<Rgb> const& settings,
                       NlmBitmap<float> const& samples, FeatureStack& stack);

    // Adds a four-channel feature: a colour guide with a scalar guide in its fourth lane, tuned by
    // the colour settings in lanes 0 to 2 and the scalar settings in lane 3.
    bool addRgbAndFloatFeature(NlmBitmap<Rgb>& value, NlmBitmap<Rgb>& squares, FeatureSettings<Rgb> const& settings,
                               NlmBitmap<float> const& scalar, NlmBitmap<float> const& scalarSquares,
                               FeatureSettings<float> const& scalarSettings, NlmBitmap<float> const& samples,
                               FeatureStack& stack);

    // Traces the error of `filtered` against `reference` (its total and its average relative
    // error); nothing without a reference.
    void computeReferenceError(NlmBitmap<Rgb> const& filtered, NlmBitmap<Rgb> const* reference) const;

    // Blends the three strengths of the three-strength pass per pixel by their smoothed risk
    // estimates into `output` (of the image's size). False when cancelled; `output` is then not
    // to be used. Level 2 is the full resolution, level 1 the half.
    bool reduceMultiweightBitmap(NlmBitmap<MultiWeight<3>> const& candidates, NlmBitmap<Rgb> const& image,
                                 NlmBitmap<Rgb> const& variance, NlmBitmap<Rgb>& output, int level);

    // The strengths' weights per pixel (lanes 0 to 2) from their errors, the penalty applied, the
    // lowest error winning, smoothed guided by the image. False when cancelled.
    bool getBitmask(NlmBitmap<Rgb> const& errors, NlmBitmap<Rgb> const& image, NlmBitmap<Rgb> const& variance,
                    NlmBitmap<Rgb> const& penalty, NlmBitmap<Rgb>& bitmask, int level);

    // Denoises one scale of the image into `output` (of its size) and, at level 2, recurses once
    // into the half resolution and merges the two. FOOTPRINT, SMALL and LARGE are the three-strength
    // filter's: <19, 5, 7> for level 2, <19, 1, 3> for level 1. At level 2 the image loses its
    // outliers and the variance becomes the second pass's. False when cancelled.
    template <int FOOTPRINT, int SMALL, int LARGE>
    bool filterScale(NlmBitmap<Rgb>& image, NlmBitmap<Rgb>& variance, Rgb const& meanVariance, FeatureStack* features,
                     NlmBitmap<Rgb>& output, float strengthScale, int level);

    // "denoise.textureBlur": widens the diffuse guide's tolerance.
    float textureBlur;
    ProgressSegment progress;

protected:
    // One diagnostic line of the filtering's steps, in their order; goes to DEBUG_PRINT.
    virtual void trace(String const& line) const;

private:
    // Gives back the loaded images and the guides taken over by features.
    void releaseRun() noexcept;

    // The guide images of the running filtering as four-lane pixels, one pair per feature.
    NlmBitmap<Float4> mGuideValues[FeatureStack::CAPACITY];
    NlmBitmap<Float4> mGuideSquares[FeatureStack::CAPACITY];
};

// The value with every lane below 0.01 replaced by 1 (the second value is not read).
Rgb getBeautyNorm(Rgb const& value, Rgb const& unused) noexcept;

} // namespace Tessra

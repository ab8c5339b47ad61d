#pragma once

#include "base/common/Flags.h"
#include "base/common/Optional.h"
#include "base/math/Bitmap.h"
#include "base/string/String.h"
#include "renderer/denoising/ImportanceModifier.h"
#include "renderer/denoising/DenoiserInput.h"
#include "renderer/denoising/NlmBitmap.h"
#include "renderer/structs/Bucket.h"
#include "renderer/structs/Rgb.h"

#include <cstdint>

namespace Tessra {

class FrameBuffer;
struct ProgressSegment;

namespace Abstract {

// The adaptive-sampling estimator of a frame. Between batches of passes it reads the frame buffer,
// estimates every pixel's relative error and turns it into a per-pixel importance, which it
// multiplies into the renderer's sampling importance as a modifier. After the render it may also
// filter the image. Made by ComponentsFactory::getAdaptivity with `importance` 1.0 over the region.
class Adaptivity : public ImportanceModifier {
public:
    enum class RecomputeMode {
        // Recompute the importance and report the error.
        Update = 0,
        // Report the error only.
        ErrorOnly = 1,
    };

    Adaptivity(unsigned interval, Bucket const& region, Flags<NlmFeature> features, String name);

    // Multiplies the map by `importance` value by value when adaptivity is enabled and the two have
    // one size (both cover the render region); otherwise leaves the map as it is and returns false.
    bool applyImportance(Bucket const& region, Bitmap<float, false>& map) const override;

    // Reads the frame buffer (between batches, while no render task runs), returns the average
    // relative error and, in the mode Update, replaces `importance`. Fires `changeCallbacks`.
    virtual float recomputeImportance(FrameBuffer const* frameBuffer, RecomputeMode mode) = 0;

    // The filtered beauty over the region, or nothing when the render was cancelled meanwhile.
    virtual Optional<NlmBitmap<Rgb>> filterImage(FrameBuffer const* frameBuffer, float sensitivity) = 0;

    // The importance map from a per-pixel error (T is Rgb, or float for an error given as one
    // value), the colour and the samples per pixel, all of one size. Writes sqrt of the mean
    // relative error to `meanError` when it is not null. Empty in the mode ErrorOnly unless no pixel
    // has a positive error; otherwise the map averages 1 over the pixels with at least 5 samples.
    template <typename T>
    Optional<Bitmap<float, false>> getImportanceFromError(NlmBitmap<T> const& error, NlmBitmap<Rgb> const& colour,
                                                          NlmBitmap<float> const& samples, RecomputeMode mode,
                                                          ProgressSegment* progress, float* meanError) const;

    // Replaces the map by its Gaussian-smoothed copy, the wider the fewer samples a pixel has on
    // average; runs on the segment's scheduler.
    void smoothError(Bitmap<float, false>& map, float averageSamples, ProgressSegment* progress) const;

    // Whether an average error meets the target (both as fractions, not percent): compared in
    // thousandths, truncated, as the session's adaptivity statistic holds them. A target of 0 or
    // below is never met.
    static bool reachesTarget(float error, float target) noexcept;
    // The session's adaptivity statistic of an average error: its thousandths, truncated.
    static std::uint64_t errorStatistic(float error) noexcept;

    // Passes between two recomputations; also enters the error target.
    unsigned interval;
    // "uniform error" or "full".
    String name;
    // This modifier's factor per pixel of the region.
    Bitmap<float, false> importance;
    // The frame-buffer snapshot the estimates are made from.
    DenoiserInput input;
    // "adaptivity.enable": whether `importance` steers the sampling.
    bool adaptivityEnabled = false;
    // Whether a filter runs over the image after the render ("denoise.filterType" not None).
    bool denoisingEnabled = false;
};

} // namespace Abstract

} // namespace Tessra

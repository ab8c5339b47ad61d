#pragma once

#include "base/math/Float4.h"
#include "base/string/String.h"
#include "renderer/denoising/FeatureSettings.h"
#include "renderer/denoising/NlmBitmap.h"

namespace Tessra {

class Scheduler;

struct ProgressSegment;

template <typename T>
class Feature;

// One guide image of the denoiser (visible normals, visible diffuse colour or the hybrid buffer)
// at one scale: its values rescaled to [0, 1] per lane, the variance of their per-pixel means and a
// gradient term that normalises guide distances. A full-resolution feature's values and variance
// belong to the creator, which keeps them alive as long as the feature, and the feature owns only
// its gradient; a scaled-down feature owns all three.
template <>
class Feature<Float4> {
public:
    // `squares` holds per pixel the mean of the squared samples and becomes the variance of the
    // pixel's mean in place. With `scalarChannel` the fourth lane carries a scalar guide; otherwise
    // only three channels count. The feature is usable after a successful create().
    Feature(NlmBitmap<Float4>& value, NlmBitmap<Float4>& squares, FeatureSettings<Float4> const& settings,
            NlmBitmap<float> const& samples, bool scalarChannel);

    // Takes over the other feature's images; the other is left without pixels.
    Feature(Feature&& other) noexcept;
    Feature(Feature const&) = delete;
    Feature& operator=(Feature const&) = delete;
    Feature& operator=(Feature&&) = delete;

    // Rescales the values, smooths them when the settings ask for it and computes the gradient on
    // the segment's scheduler. False when the render was cancelled; the feature is then not to be
    // used.
    bool create(ProgressSegment* progress);

    // The same feature at 1 / FACTOR of the resolution, complete and owning its images: the values
    // and the gradient halved with Gaussian weights, the variance with the squared weights (the
    // variance of the halved values). Tuning, name, prefilter flag and channels are kept; nothing
    // is normalised or prefiltered again. The feature must be complete. FACTOR is 2; the segment
    // only lends its scheduler.
    template <int FACTOR>
    Feature getScaledDown(ProgressSegment* progress) const;

    Pixel size() const noexcept { return mValue->size(); }

    // The pixel arrays the filter kernels read; null until create() succeeded.
    Float4 const* values() const noexcept { return mValues; }
    Float4 const* variances() const noexcept { return mVariances; }
    Float4 const* gradients() const noexcept { return mGradients; }

    Float4 const& distanceScale() const noexcept { return mDistanceScale; }
    Float4 const& normalizationFloor() const noexcept { return mNormalizationFloor; }
    Float4 const& varianceCancellation() const noexcept { return mVarianceCancellation; }
    String const& name() const noexcept { return mName; }
    bool prefilter() const noexcept { return mPrefilter; }
    bool hasScalarChannel() const noexcept { return mHasScalarChannel; }
    int channels() const noexcept { return mChannels; }

private:
    // Maps every lane's values onto [0, 1] by their minimum and maximum (a constant lane becomes
    // 0) and scales the variance by the square of the same factor, on the scheduler's workers.
    void normalize(Scheduler& scheduler);

    // A scaled-down copy of `source` on the given images.
    Feature(Feature const& source, NlmBitmap<Float4>&& value, NlmBitmap<Float4>&& variance,
            NlmBitmap<Float4>&& gradient);

    // The images in use: the creator's or the feature's own.
    NlmBitmap<Float4>* mValue;
    NlmBitmap<Float4>* mVariance;
    // A scaled-down feature's values and variance; empty otherwise.
    NlmBitmap<Float4> mOwnValue;
    NlmBitmap<Float4> mOwnVariance;
    NlmBitmap<Float4> mGradient;
    Float4 const* mValues = nullptr;
    Float4 const* mVariances = nullptr;
    Float4 const* mGradients = nullptr;
    Float4 mDistanceScale;
    Float4 mNormalizationFloor;
    Float4 mVarianceCancellation;
    String mName;
    bool mPrefilter;
    bool mHasScalarChannel;
    int mChannels;
};

} // namespace Tessra

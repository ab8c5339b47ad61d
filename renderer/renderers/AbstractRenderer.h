#pragma once

#include "base/common/Array.h"
#include "base/common/Object.h"
#include "base/common/SharedPtr.h"
#include "base/math/Bitmap.h"
#include "base/math/Pixel.h"
#include "renderer/frameBuffer/AccumulationGate.h"
#include "renderer/renderers/Importance.h"
#include "renderer/renderers/PathContext.h"
#include "renderer/shading/FrameBudget.h"
#include "renderer/structs/Bucket.h"
#include "renderer/structs/Ray.h"
#include "renderer/structs/Rgb.h"
#include "renderer/structs/WideRGB.h"

#include <cstdint>
#include <shared_mutex>

namespace Tessra {

struct FrameView;
class ShadeContext;
struct ShadeResult;

namespace Abstract {

class Adaptivity;

// The base of every render engine. Made once per frame from the session, it keeps the per-frame
// switches all engines share, owns the frame's importance map and holds the adaptive-sampling
// estimator that the session attaches. shadeAndAccumulate turns one camera ray of one pixel
// sample into beauty, alpha and render-element values and adds them to the frame buffer.
class Renderer : public Polymorphic, public Noncopyable {
public:
    // One entry per render element of the session: the value in lanes 0-2 and in lane 3 1 when
    // the sample carries a value for the element, else 0. Owned by one worker, reused per sample.
    using ElementValues = Array<Rgb, HeapAllocator, int>;

    // Reads the settings; a setting of the wrong type throws the settings' exception.
    explicit Renderer(FrameView* session);
    ~Renderer() override;

    // Runs the whole frame.
    virtual void render() = 0;
    // Whether the session must precompute direct lighting and GI before render().
    virtual bool needsLighting() const = 0;
    // Whether the engine writes the render elements (and with them the denoiser's inputs); an
    // engine that only writes the beauty or the splatting plane returns false.
    virtual bool fillsRenderElements() const { return true; }

    // Traces and shades one camera sample of the pixel and accumulates it. `context` and `values`
    // belong to the calling worker and are overwritten; `pathWeight` is the primary hit's path
    // weight; of `sampleIndex` only whether it is 0 (the pixel's first sample) matters.
    void shadeAndAccumulate(Pixel pixel, PathContext const& path, LimitedRay const& ray, WideRGB const& cameraWeight,
                            ShadeContext& context, ElementValues& values, float pathWeight, int sampleIndex) const;

    // Reports the fraction done, by work or by the budget's time whichever is further, to the
    // logger and the remaining time to the statistics; with neither known it reports `fallback`.
    void setProgress(long long samplesDone, long long samplesTotal, float fallback) const;

    // Whether the session still runs: neither stopped nor cancelled.
    bool running() const noexcept;
    // Whether the budget's time limit has passed. The session is then stopped, as at every
    // engine's time limit; a cancel stays a cancel.
    bool timeIsUp() const noexcept;

    // The frame buffer's accumulation gate, held shared for one chunk of samples: a merge of a
    // slave's results waits for the chunk, not for every sample.
    std::shared_lock<AccumulationGate> holdAccumulation() const;

    // A value array sized for every element of the session's frame buffer, all markers 0.
    ElementValues makeElementValues() const;

    // The render region; an end of 0 in the settings is the image's size.
    Bucket region;
    FrameView* interface;
    bool shadingEnabled;
    bool antialiasingEnabled;
    bool motionBlurDisabled;
    // The largest mean linear brightness of one sample; +infinity when the clamp is off.
    float sampleClamp;
    // The session's completed passes when the renderer was made.
    std::int32_t passesAtStart;
    // The scene's render mask is in force.
    bool renderMaskActive;
    // Masked-out samples are black instead of keeping the previous image.
    bool renderMaskBlack;
    // The frame buffer's channels when the frame started (beauty, then every element that the
    // renderer computes); only with an active render mask that keeps the previous image.
    Array<Bitmap<Rgb, false>, HeapAllocator, int> maskedChannels;
    Importance importance;
    // The adaptive-sampling estimator; null when adaptive sampling and denoising are off.
    SharedPtr<Adaptivity> adaptivity;
    // The frame's limits; the engine starts it when its work begins.
    FrameBudget budget;

private:
    // The beauty of a shaded sample in linear RGB, scaled down to the sample clamp.
    Rgb clampSample(Rgb const& color) const noexcept;
    // Intersects the camera ray for the geometry only (shading off or a black camera weight).
    void traceGeometry(ShadeContext& context) const;
    // Continues the ray behind surfaces that do not count for alpha; sets `transparency` to 1 when
    // the ray ends in the background.
    void passThroughForAlpha(ShadeContext& context, float& transparency) const;
    // Writes the render-element values of the sample into `values`.
    void evaluateElements(ShadeContext const& context, ShadeResult const& result, ElementValues& values,
                          int sampleIndex) const;
    // Replaces the sample by the pixel's previous image (or black) outside the render mask.
    void applyMask(Pixel pixel, Rgb& beauty, ElementValues& values) const;
};

} // namespace Abstract
} // namespace Tessra

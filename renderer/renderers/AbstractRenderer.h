#pragma once

#include "base/common/Array.h"
#include "base/common/Object.h"
#include "base/common/SharedPtr.h"
#include "base/math/Bitmap.h"
#include "base/math/Pixel.h"
#include "renderer/frame/RunState.h"
#include "renderer/frameBuffer/AccumulationGate.h"
#include "renderer/renderers/EngineParts.h"
#include "renderer/renderers/Importance.h"
#include "renderer/renderers/PathContext.h"
#include "renderer/shading/FrameBudget.h"
#include "renderer/structs/Bucket.h"
#include "renderer/structs/Ray.h"
#include "renderer/structs/Rgb.h"
#include "renderer/structs/WideRGB.h"

#include <cstdint>

namespace Tessra {

class LogMessage;
class ShadeContext;
struct ShadeResult;
class Stats;

namespace Abstract {

class Adaptivity;
class Logger;
class Settings;

// The base of every render engine. Made once per frame over the frame's parts, whose frame buffer
// it requires, it keeps the parts of the frame the engines use (EngineParts) and the per-frame
// switches all engines share, owns the frame's importance map and limits and holds the
// adaptive-sampling estimator that the session attaches. shadeAndAccumulate turns one camera ray
// of one pixel sample into beauty, alpha and render-element values and adds them to the frame
// buffer.
class Renderer : public Polymorphic, public Noncopyable {
public:
    // One entry per render element of the session: the value in lanes 0-2 and in lane 3 1 when
    // the sample carries a value for the element, else 0. Owned by one worker, reused per sample.
    using ElementValues = Array<Rgb, HeapAllocator, int>;

    // Whether the engine shades by "shading.enable" or always.
    enum class Shading { BY_SETTINGS, ALWAYS };

    // Reads the settings; a setting of the wrong type throws the settings' exception.
    explicit Renderer(EngineParts const& parts, Shading shading = Shading::BY_SETTINGS);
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
    AccumulationGate::SharedHold holdAccumulation() const;

    // A value array sized for every element of the session's frame buffer, all markers 0.
    ElementValues makeElementValues() const;

    // The parts of the frame the engine uses.
    EngineParts const& parts() const noexcept { return mParts; }
    Abstract::Settings const& settings() const noexcept { return *mParts.solver.settings; }
    RunState& runState() const noexcept { return *mParts.solver.runState; }
    Stats& stats() const noexcept { return *mParts.solver.stats; }
    // Null for a frame without a host logger.
    Abstract::Logger* logger() const noexcept { return mParts.solver.logger; }
    // Logs `message` when the frame has a logger.
    void log(LogMessage const& message) const;

    // The importance map the engine samples by; the session adds its modifiers.
    Importance const& importance() const noexcept { return mImportance; }
    void addImportanceModifier(SharedPtr<ImportanceModifier> const& modifier);
    // The adaptive-sampling estimator; null when adaptive sampling and denoising are off.
    Abstract::Adaptivity* adaptivity() const noexcept { return mAdaptivity.get(); }
    void setAdaptivity(SharedPtr<Adaptivity> const& estimator);
    // The frame's limits; started by the engine when its work begins.
    FrameBudget const& budget() const noexcept { return mBudget; }

    // The render region; an end of 0 in the settings is the image's size.
    Bucket const region;
    bool const shadingEnabled;
    bool const antialiasingEnabled;
    bool const motionBlurDisabled;
    // The session's completed passes when the renderer was made.
    std::int32_t const passesAtStart;

protected:
    // Starts the frame's limits from the settings when the engine's work begins; returns them.
    FrameBudget& startBudget();
    // The importance map, refreshed by the engine that samples by it.
    Importance& importanceMap() noexcept { return mImportance; }

private:
    // The frame's render elements; none without them.
    Array<SharedPtr<RenderElement>> const& renderElements() const noexcept;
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

    EngineParts const mParts;
    // The scene's render mask is in force.
    bool const mRenderMaskActive;
    // Masked-out samples are black instead of keeping the previous image.
    bool const mRenderMaskBlack;
    // The largest mean linear brightness of one sample; +infinity when the clamp is off.
    float const mSampleClamp;
    // The frame buffer's channels when the frame started (beauty, then every element that the
    // renderer computes); only with an active render mask that keeps the previous image.
    Array<Bitmap<Rgb, false>, HeapAllocator, int> const mMaskedChannels;
    Importance mImportance;
    SharedPtr<Adaptivity> mAdaptivity;
    FrameBudget mBudget;
};

} // namespace Abstract
} // namespace Tessra

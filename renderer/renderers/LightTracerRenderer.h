#pragma once

#include "base/common/Array.h"
#include "base/common/AutoPtr.h"
#include "renderer/frameBuffer/AccumulationGate.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/renderers/AbstractRenderer.h"
#include "renderer/renderers/OrderedSplats.h"
#include "renderer/renderers/SampleOutput.h"
#include "renderer/renderers/SampleSequencer.h"
#include "renderer/renderers/SplattingEngine.h"
#include "renderer/shading/FrameClock.h"
#include "renderer/shading/ParticleTracerHandler.h"
#include "renderer/structs/WideRGB.h"

#include <atomic>
#include <cstdint>

namespace Tessra {

class IFrameLights;
class FrameBuffer;
class Stats;
struct EmittedPhoton;

namespace Abstract {
class Camera;
class ImagePreFilter;
class Light;
} // namespace Abstract

// Render engine 1, "LightTracer": paths start at points emitted by randomly chosen lights, and
// the emission point and every surface point they reach are connected to the camera. What a
// connection sees is added (splatted) into the frame buffer's splatting plane, which the frame
// buffer weighs, row by row, by the image's pixel count over the light paths counted for the row
// (each path is counted there as it starts), when it forms the image. Nothing reaches the beauty but one black sample per region pixel at the
// start, which makes the image opaque; render elements get nothing. Rays that escape add nothing:
// the environment is seen only by what it lights. Media neither attenuate nor scatter the paths.
//
// Light path n draws its random numbers from the sampler of slot samplerSlot(n), and only after
// path n - SAMPLER_COUNT, the slot's previous path, is done with it: a path's numbers depend only
// on its number and the frame's seed, and any number of workers gives the same image up to the
// order of the splats.
class LightTracerRenderer : public SplattingEngine {
public:
    static constexpr std::int32_t SAMPLER_COUNT = 16384;
    // Consecutive paths run on different workers at once; their slots lie this far apart so that
    // the workers do not share the cache lines of the slots' sequencer entries. Odd, so that every
    // SAMPLER_COUNT consecutive paths take every slot once.
    static constexpr std::int64_t SLOT_STRIDE = 4099;

    // The sampler slot of light path n.
    static constexpr std::int64_t samplerSlot(std::int64_t const path) noexcept {
        return path * SLOT_STRIDE % SAMPLER_COUNT;
    }

    explicit LightTracerRenderer(EngineParts const& parts);
    ~LightTracerRenderer() override;

    // Traces region pixels x "progressive.passLimit" light paths (no limit with 0) until the time
    // limit, a stop or a cancel, then adds the splats still held back. An empty region returns at
    // once; a frame without light traces nothing, counts no path and warns once.
    void render() override;

    // The paths of the frame: region pixels x the pass limit; 0 without a limit.
    std::int64_t pathBudget() const noexcept { return mPathBudget; }
    // The paths a worker takes at a time.
    std::int64_t chunkPaths() const noexcept { return mChunkPaths; }
    // The sampler of a slot, made for the frame from the frame's random sampler.
    Abstract::PixelSampler& sampler(std::int64_t const slot) const noexcept { return *mSamplers[std::int32_t(slot)]; }
    // One slot per sampler: path n is sample n / SAMPLER_COUNT of slot samplerSlot(n).
    SampleSequencer& samplerSequence() noexcept { return mSamplerSequence; }
    // The frame's splats in path order; only while the paths are traced.
    OrderedSplats& splatOrder() const noexcept { return *mSplatOrder; }

private:
    // One black sample of alpha 1 and weight 1 per region pixel.
    void addOpaqueBlack();
    void makeSamplers();

    std::int64_t mPathBudget = 0;
    // Owned.
    Array<AutoPtr<Abstract::PixelSampler>, HeapAllocator, std::int32_t> mSamplers;
    SampleSequencer mSamplerSequence;
    // Few enough that the paths in flight on all workers stay far below SAMPLER_COUNT, so that a
    // path seldom waits for its slot's previous one.
    std::int64_t mChunkPaths = 0;
    OrderedSplats* mSplatOrder = nullptr;
};

// The per-worker handler of the light tracer's particle tracer: emits a light path, connects its
// emission point to the camera and, at every surface it reaches, connects that too. The handler
// of the reporting task also reports progress.
class LightTracerHandler : public TracerHandlerParent {
public:
    // How often in milliseconds the reporting handler reports progress.
    static constexpr std::int64_t PROGRESS_INTERVAL_MS = 3000;

    LightTracerHandler(LightTracerRenderer* renderer, SolverParts const& parts, int threadIndex,
                       Flags<ContextFlag> flags);
    // Wakes the workers waiting for a sampler, so that they see a run that ended at once; releases
    // them for good when the worker ends by an exception.
    ~LightTracerHandler();

    void setReporting(bool reporting) noexcept { mIsReportingWorker = reporting; }

    // Numbers the path, chooses a light, emits a photon from it, connects the emission point to
    // the camera and returns the path's initial weight: the photon's radiance times the emission
    // cosine over the two densities. Black when the light emits nothing or the run ended.
    WideRGB prepareNewPath(long long pathIndex);
    // Connects the surface point of the current vertex to the camera.
    bool processVertex(WideRGB const& weight);
    // The path is done with its sampler.
    void finishPath();
    // The frame buffer's accumulation gate, held shared for a chunk of paths, so that a merge of
    // a slave's results does not meet the chunk's splats.
    AccumulationGate::SharedHold enterChunk() const;
    // Hands the splats of the worker's last chunk over.
    void finishTask() {
        AccumulationGate::SharedHold const gate = enterChunk();
        mSplats.finish();
    }

    LightTracerRenderer* const renderer;

private:
    // The reporting handler's report of the progress.
    void report(std::int64_t pathNumber);
    // Splats what the camera sees of the photon's emission point.
    void connectEmission(EmittedPhoton const& photon, Abstract::Light const& light, float positionDensity);
    // The path's sampler is free for its next path.
    void releaseSampler();

    SampleOutput const mOut;
    IFrameLights const& mLights;
    // The start of the emission point's shadow ray: no hit, no media, ray type "direct", weight 1;
    // each path sets its position, sampler and time.
    ShadeContext mEmissionPoint;
    // The sampler slot and sample of the path in flight, and whether it still holds the slot.
    std::int64_t mSlot = 0;
    std::uint64_t mSample = 0;
    bool mHoldsSampler = false;
    // The splats of the chunk being traced, handed over in path order.
    OrderedSplats::Holder mSplats;
    ReportTimer mProgressTimer{PROGRESS_INTERVAL_MS, false};
    // The handler of the task that the tracer flags for reporting.
    bool mIsReportingWorker = false;
};

} // namespace Tessra

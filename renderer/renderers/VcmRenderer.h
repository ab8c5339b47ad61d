#pragma once

#include "base/math/Pixel.h"
#include "base/math/Vector2.h"
#include "renderer/gi/pointKdTree/PointKdTree.h"
#include "renderer/renderers/AbstractRenderer.h"
#include "renderer/renderers/OrderedSplats.h"
#include "renderer/renderers/PixelList.h"
#include "renderer/renderers/PixelVisitOrder.h"
#include "renderer/renderers/SampleSequencer.h"
#include "renderer/renderers/SplattingEngine.h"
#include "renderer/renderers/VcmRecords.h"
#include "renderer/settingIds/SettingsEnums.h"
#include "renderer/shading/FrameClock.h"
#include "renderer/shading/ParticleTracer.h"
#include "renderer/shading/ParticleTracerHandler.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/WideRGB.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace Tessra {

class FrameBuffer;

namespace Abstract {
class PixelSampler;
}

// The per-worker vertex stack of one VCM sub-path: the particle tracer's contexts and, beside
// them, one VcmVertex per context. The tracer's optional hooks fill the records as the path is
// traced; `length` is the number of vertices the engine uses (the last traced one may be dropped).
class VcmHandler : public TracerHandlerParent {
public:
    VcmHandler(SolverParts const& parts, int threadIndex, Flags<ContextFlag> flags);

    // The tracer's hooks: nothing happens at a vertex, the step is recorded when it is taken, and
    // the last vertex learns how the path left it.
    bool processVertex(WideRGB const&) noexcept { return true; }
    void finishPath() noexcept {}
    void scattered(ParticleScatter const& step) noexcept;
    void pathEnded(ParticlePathEnd reason, bool deltaChosen) noexcept;

    VcmVertex& record(int const index) noexcept { return mRecords[std::size_t(index)]; }
    VcmVertex const& record(int const index) const noexcept { return mRecords[std::size_t(index)]; }

    int length = 0;

private:
    std::vector<VcmVertex> mRecords;
};

// Render engine 3, "VCM": every pixel sample traces one light sub-path from a light chosen by power
// and one eye sub-path from the camera, and combines them as "gi.vcm.mode" says: emission hits and
// light sampling (mode 0), light vertices connected to the camera (1), merging with the previous
// batch's light vertices at the first diffuse eye vertex (2) or at every one (3), all connections
// (4), or connections and merging (5), weighted by the balance heuristic when "gi.vcm.mis" is on.
//
// Samples go out in batches of whole passes over the region's shuffled pixel list; a batch traces
// about "gi.photons.emitted" light sub-paths. The merging modes keep a batch's light vertices as
// photons in a point kd-tree for the next batch and shrink the merging radius (image pixels) after
// every batch; before the first pass they trace one batch of photons only. Sample k of a pixel
// starts after its sample k - 1 (the sequencer); light vertices reach the photon array in sample
// order and camera splats reach the splatting plane in chunk order (OrderedSplats), so the image
// of every mode does not depend on the worker count.
// Participating media are ignored (both sub-paths pass media through). The engine does not fill
// render elements.
class VcmRenderer : public SplattingEngine {
public:
    // Samples a worker claims at once.
    static constexpr std::int64_t CHUNK_SAMPLES = 5000;
    // The photons a merge uses at most.
    static constexpr int MAX_MERGED = 1000;

    // How a light sub-path was emitted.
    struct EmitInfo {
        // The emitter's surface normal; NaN for a light without a surface.
        Dir normal;
        WideRGB power{0.f};
        // The point's density times the light's selection probability.
        float pdfA = 0.f;
        // The direction's density.
        float pdfW = 0.f;

        // |cos| between the emitter's normal and `direction`; 1 for a light without a surface.
        float cosineAlong(Dir const& direction) const noexcept {
            return isFinite(normal) ? std::abs(dot(normal, direction)) : 1.f;
        }
        // The light sub-path's throughput on leaving the light along `direction`: the power times
        // the cosine over both densities.
        WideRGB throughputAlong(Dir const& direction) const noexcept {
            return power * (cosineAlong(direction) / (pdfA * pdfW));
        }
    };

    // What one worker owns while it renders samples.
    struct ThreadBuffer {
        ThreadBuffer(SolverParts const& parts, int threadIndex);

        VcmHandler eyePath;
        VcmHandler lightPath;
        // The light vertices of the current chunk.
        std::vector<VcmPhoton> photons;
        int threadIndex = 0;
        Abstract::PixelSampler* sampler = nullptr;
        Vector2 imagePosition;
        float time = 0.f;
    };

    explicit VcmRenderer(EngineParts const& parts);
    ~VcmRenderer() override;

    // Renders batches until the pass limit, the time limit (tested per chunk; it stops the session),
    // a stop or a cancel.
    // An empty region returns at once; a frame without light renders nothing and warns once.
    void render() override;

    // Iterations (passes) per batch: "gi.photons.emitted" over the region's pixels, rounded up.
    static std::int64_t iterationsPerBatch(std::int64_t photons, std::int64_t pixels) noexcept;
    // The merging radius after batch `index` (0-based): radius x sqrt((index + alpha) / (index + 1)).
    static float reducedRadius(float radius, float alpha, std::int64_t index) noexcept;

    // Reads the frame's settings and makes the two tracers: what the sub-paths and weights use.
    // render() calls it first.
    void prepareFrame();
    // The light paths of a batch, which the merges' density counts; none outside the merging modes.
    void planBatches(std::int64_t lightPaths) noexcept;
    // Batch `index` (0-based) starts: its photons are merged by the next batch, whose disc is smaller.
    void beginBatch(std::int64_t index) noexcept;
    // Batch `index` is done: the merging radius shrinks.
    void endBatch(std::int64_t index) noexcept;

    // One pixel sample: its estimate in the wide working gamut; camera splats go to the plane.
    WideRGB connectPaths(Pixel pixel, ThreadBuffer& buffer) const;
    // Traces, finalizes and (in the merging modes) keeps the light sub-path.
    EmitInfo prepareLightPath(ThreadBuffer& buffer) const;
    // Keeps the light sub-path's vertices that scatter non-delta as photons of the batch.
    void keepPhotons(ThreadBuffer& buffer, EmitInfo const& emit) const;
    // Traces and finalizes the eye sub-path; returns the camera weight.
    WideRGB prepareEyePath(Pixel pixel, ThreadBuffer& buffer) const;
    // Fills the MIS sums of the path's first `length` vertices from the start values of vertex 0.
    void finalizePath(VcmHandler& path, float dVCM0, float dVC0, float dVM0) const;

    // The weight of an emission hit at eye vertex e with the light's densities.
    float emissionWeight(ThreadBuffer const& buffer, int eyeIndex, float pdfA, float pdfW) const;
    // The weight of a connection; eyeIndex -1 is the camera, lightIndex -1 the light point. a is
    // the area density with which the light side makes the eye-side vertex, b the other way;
    // `dir` points from the light side to the eye side.
    float connectionWeight(ThreadBuffer const& buffer, int eyeIndex, int lightIndex, float a, float b, Dir const& dir,
                           EmitInfo const& emit) const;
    // The weight of merging the photon at eye vertex x: f is x's density of the photon's reversed
    // direction, F the BSDF value of it over x's non-delta probability.
    float mergingWeight(VcmPhoton const& photon, ShadeContext const& x, VcmVertex const& xr, float f,
                        WideRGB const& F) const;

    // The merging radius in world units at a surface vertex.
    float worldRadiusAt(ShadeContext const& vertex) const;
    // The merging normalisation at a surface vertex.
    float etaAt(ShadeContext const& vertex) const;
    bool merges() const noexcept {
        return mMode == VcmMode::PPM || mMode == VcmMode::BidirectionalPT || mMode == VcmMode::VCM;
    }
    bool splats() const noexcept {
        return mMode == VcmMode::LightTracing || mMode == VcmMode::BDPT || mMode == VcmMode::VCM;
    }
    // The photons of the last batch, which the next one merges with.
    std::vector<VcmPhoton> const& photons() const noexcept { return mPhotons; }

private:
    struct Batch;

    void readFrameSettings();
    // The next batch's merging disc area over the current one's, the current batch being `index`.
    float photonAreaScale(std::int64_t index) const noexcept;
    // One worker task of a batch.
    void runWorker(Batch& batch, bool master);
    // The master's report of the progress before the chunk that starts at `first`.
    void reportProgress(std::int64_t first) const;
    // One sample of the batch: its pixel's sample in sample order, accumulated unless the batch
    // only traces photons, its light path counted with the splats of the chunk that `splats` holds.
    // False when the run ended while the sample waited for its turn.
    bool renderSample(Batch const& batch, std::int64_t visit, ThreadBuffer& buffer, OrderedSplats::Holder& splats);
    // Traces one batch of `iterations` passes; true when it ran to its end.
    bool runBatch(std::int64_t iterations, bool photonsOnly);
    void logMessage(String const& text) const;

    // The techniques of one eye vertex e, reached with throughput betaE; each adds its weighted
    // estimate to `c` (VcmConnect.cpp).
    // The emission that e's ray found on a light, or in the environment when it escaped.
    void addEmission(ThreadBuffer const& buffer, int e, WideRGB const& betaE, WideRGB& c) const;
    // A point of a light chosen by power, connected to e.
    void addLightSample(ThreadBuffer const& buffer, int e, WideRGB const& betaE, WideRGB& c) const;
    // The previous batch's photons within the merging radius of e.
    void addMerges(ThreadBuffer const& buffer, int e, WideRGB const& betaE, WideRGB& c) const;
    // Every light vertex that is not delta, from the light's throughput betaL0: connected to e
    // with `connect`, splatted to the camera with `toCamera`.
    void addLightVertices(ThreadBuffer const& buffer, int e, WideRGB const& betaE, WideRGB const& betaL0,
                          EmitInfo const& emit, bool connect, bool toCamera, WideRGB& c) const;
    // The connection of e with light vertex i, reached with throughput betaL.
    void addConnection(ThreadBuffer const& buffer, int e, int i, WideRGB const& betaE, WideRGB const& betaL,
                       EmitInfo const& emit, WideRGB& c) const;
    // Splats what the camera sees of light vertex i, reached with throughput betaL.
    void splatLightVertex(ThreadBuffer const& buffer, int i, WideRGB const& betaL, EmitInfo const& emit) const;

    int mMaxEyeDepth = 0;
    int mMaxLightDepth = 0;
    // "gi.vcm.mis", always on in full VCM.
    bool mMisEnabled = true;
    VcmMode mMode = VcmMode::BDPT;
    float mAlpha = 0.666f;
    // Light paths per batch in the merging modes, 0 in the others.
    float mLightPathsPerBatch = 0.f;
    // The merging radius in image pixels.
    float mRadius = 2.f;
    // The merging disc's area in the next batch over the current one's: a batch's photons are
    // merged by the next one.
    float mPhotonEtaScale = 1.f;
    // True while the samples only trace photons.
    bool mPhotonMapPending = false;
    // The photons of the previous batch and the tree over them.
    std::vector<VcmPhoton> mPhotons;
    PointKdTree<Kd3PositionFunctionTraits> mPhotonTree;
    PixelList mPixels;

    using Tracer = ParticleTracer<VcmRenderer, VcmHandler>;
    std::unique_ptr<Tracer> mEyeTracer;
    std::unique_ptr<Tracer> mLightTracer;
    SampleSequencer mSequencer;
    std::int64_t mSampleBudget = 0;
};

} // namespace Tessra

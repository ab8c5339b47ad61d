#pragma once

#include "base/math/Pixel.h"
#include "renderer/frameBuffer/AccumulationGate.h"
#include "renderer/renderers/AbstractRenderer.h"
#include "renderer/renderers/CoherentChunkOrder.h"
#include "renderer/renderers/PixelList.h"
#include "renderer/renderers/PixelVisitOrder.h"
#include "renderer/renderers/SampleOutput.h"
#include "renderer/renderers/SampleSequencer.h"
#include "renderer/shading/ParticleTracerHandler.h"
#include "renderer/structs/WideRGB.h"

#include <cstdint>
#include <span>

namespace Tessra {

class FrameBuffer;
class Stats;

namespace Abstract {
class Camera;
class ImagePreFilter;
class RandomSampler;
} // namespace Abstract

// Render engine 0, "SimplePT": a plain unidirectional path tracer. Camera paths run through the
// particle tracer and gather light only where they hit an emitting surface or escape to the
// environment: no light sampling, no GI caches, no shading core. Every path adds exactly one
// sample, its radiance with alpha 1, to the beauty of its pixel; render elements get nothing.
// The engine shades even with "shading.enable" off and always places its samples with the image
// pre-filter.
//
// Path i of a frame is sample i / n of pixel pixels[i mod n], n being the region's pixel count
// (regions of fewer pixels than a chunk of paths take each chunk pixel by pixel, see
// PixelVisitOrder); the pixel list keeps one shuffled order for the frame, and a worker traces its
// chunk of paths along a curve over the image (CoherentChunkOrder). The sequencer starts a
// pixel's sample only after its previous one has been accumulated, so the pixel's sampler and
// frame-buffer pixel serve one worker at a time, in sample order, whatever the number of workers.
class PathtracingRenderer : public Abstract::Renderer {
public:
    explicit PathtracingRenderer(EngineParts const& parts);
    ~PathtracingRenderer() override;

    // Traces "progressive.passLimit" paths per region pixel (no limit with 0) until the time limit,
    // a stop or a cancel; returns at once for an empty region.
    void render() override;
    bool needsLighting() const override { return false; }
    bool fillsRenderElements() const override { return false; }

    // Every region pixel inside the image once, row after row, then shuffled.
    PixelList const& pixels() const noexcept { return mPixels; }
    // The pixel and sample of each path number.
    PixelVisitOrder const& visitOrder() const noexcept { return mVisitOrder; }
    // Hands each pixel's samples to the handlers one at a time, in sample order.
    SampleSequencer& sequencer() noexcept { return mSequencer; }

private:
    PixelList mPixels;
    PixelVisitOrder mVisitOrder;
    SampleSequencer mSequencer;
};

// The per-worker handler of the path tracer's particle tracer: starts a camera path through the
// path's pixel, sums the emission that the path's vertices see and accumulates the sum when the
// path ends. One per worker task; everything but the shared pixel samplers and frame-buffer pixels
// (which the renderer's sequencer hands out one path at a time) is the worker's own.
class PathtracingHandler : public TracerHandlerParent {
public:
    PathtracingHandler(PathtracingRenderer* renderer, SolverParts const& parts, int threadIndex,
                       Flags<ContextFlag> flags);
    // Wakes the renderer's waiting workers, so that they see a run that ended at once; releases
    // them for good when the worker ends by an exception.
    ~PathtracingHandler();

    // Sets the root vertex to the camera ray of path `pathIndex` and returns the camera weight. A
    // black camera weight adds a black sample of weight 1 here (the tracer starts no such path); a
    // path that the sequencer turns away (the run ended) returns black and adds nothing.
    WideRGB prepareNewPath(long long pathIndex);
    // Adds the emission seen at the current vertex (a surface hit, or the environment of a ray
    // that escaped) times the path throughput; a point inside a medium adds nothing.
    bool processVertex(WideRGB const& weight);
    // Accumulates the path's radiance, in linear RGB with alpha 1 and weight 1, into its pixel.
    void finishPath();
    // The frame buffer's accumulation gate, held shared for a chunk of paths, so that a merge of
    // a slave's results does not meet the chunk's samples.
    AccumulationGate::SharedHold enterChunk() const;
    // The chunk's paths in an order whose neighbouring camera rays are neighbours in the image.
    std::span<std::int64_t const> chunkOrder(std::int64_t const first, std::int64_t const last) {
        return mChunkOrder(first, last, renderer->pixels());
    }

    PathtracingRenderer* const renderer;

private:
    // Ends the path's sample: accumulates `color` and lets the pixel's next sample start.
    void accumulate(Rgb const& color);

    Abstract::RandomSampler& mRandomSampler;
    SampleOutput const mOut;
    // The pixel of the path being traced.
    Pixel mPixel;
    // The radiance gathered by the path being traced, in the wide working gamut.
    WideRGB mRadiance;
    // The slot (pixel index) and sample number of the path in flight.
    std::int64_t mSlot = 0;
    std::uint64_t mSample = 0;
    CoherentChunkOrder mChunkOrder;
};

} // namespace Tessra

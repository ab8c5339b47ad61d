#pragma once

#include "base/common/Array.h"
#include "base/math/Pixel.h"
#include "base/thread/ParallelFor.h"
#include "renderer/renderers/AbstractRenderer.h"
#include "renderer/shading/WorkLoop.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>

namespace Tessra {

// The default render engine, a progressive path tracer. Pass after pass it visits every pixel of
// the render region in one shuffled order, giving each pixel as many camera samples as the
// importance map asks for. One task per worker thread runs the work loop (WorkLoop) over chunks of
// pixel visits claimed under one mutex. With adaptive sampling the frame runs in batches between which the estimator
// updates the importance; otherwise it is one batch. The pass limit, the time limit, a stop and a cancel end either
// mode.
//
// Two visits of one pixel never run at once: a chunk that reaches pixels of a chunk still in
// flight (which happens when the region holds fewer pixels than the workers' chunks together)
// waits for it, so each pixel's samples and its sampler are used by one worker at a time and in
// pass order.
class ProgressiveRenderer : public Abstract::Renderer {
public:
    // Pixel visits handed out per claim.
    static constexpr std::int64_t CHUNK_VISITS = 1000;
    static constexpr std::int64_t UNLIMITED = std::numeric_limits<std::int64_t>::max();
    // The passes of the first batch of adaptive sampling, at least.
    static constexpr std::int64_t FIRST_BATCH_PASSES = 5;

    explicit ProgressiveRenderer(EngineParts const& parts);
    ~ProgressiveRenderer() override;

    void render() override;
    bool needsLighting() const override { return shadingEnabled; }

    // The visits that distributed-rendering slaves have rendered for this frame.
    std::int64_t getDrRenderedPixels() const;

private:
    // The claims of one worker task for the work loop: chunks of visits, each left again on every
    // way out, so that no chunk waits for it for ever.
    class VisitClaims;

    // The pixel list over the region, shuffled by the session's special sampler.
    void buildPixelList();
    // Runs one task per worker and waits for all of them.
    void runBatch();
    // The body of every worker task of a batch.
    void runNewProcessorExperimental(ParallelAlgorithmContext const& context);
    // The batches of adaptive sampling, each followed by an update of the estimator.
    void runAdaptiveBatches();
    // Claims the next chunk of visits; empty when nothing is left. The caller holds mMutex.
    WorkChunk claimLocked();
    // Claims the next chunk, marks it in flight in the task's slot and waits until no older chunk
    // in flight visits its pixels.
    WorkChunk enterNextChunk(int slot);
    void leaveChunk(int slot);
    // A slot of mInFlight of its own for each task of a batch.
    int takeTaskSlot();
    // Logs the pass message and reports the progress, `firstVisit` being the first visit of the
    // chunk about to run and `passFraction` its position in its pass.
    void reportProgress(std::int64_t firstVisit, float passFraction) const;

    // Every pixel of the render region that lies in the image, in the frame's shuffled order.
    Array<Pixel, HeapAllocator, std::int32_t> mPixels;
    float mTargetError = 0.f;
    // The samples of the frame's first pass shade with the reduced first-pass weight.
    bool mFirstPassWeighting = false;

    // Guards the claim state below and mInFlight.
    std::mutex mMutex;
    // Visit v is pixel pixels[v mod count] in pass v / count.
    std::int64_t mNextVisit = 0;
    std::int64_t mVisitBudget = UNLIMITED;
    std::int64_t mBatchEnd = 0;
    // Per task slot the first visit of its chunk in flight; UNLIMITED when idle.
    Array<std::int64_t, HeapAllocator, int> mInFlight;
    int mTaskSlots = 0;
    std::condition_variable mChunkDone;
};

} // namespace Tessra

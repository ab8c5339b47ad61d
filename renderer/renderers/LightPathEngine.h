#pragma once

#include "base/common/ScopeGuard.h"
#include "base/common/SharedPtr.h"
#include "base/thread/ParallelFor.h"
#include "base/thread/Scheduler.h"
#include "renderer/renderers/AbstractRenderer.h"
#include "renderer/renderers/CameraSampleShader.h"
#include "renderer/renderers/PixelList.h"
#include "renderer/renderers/SampleSequencer.h"
#include "renderer/shading/WorkLoop.h"

#include <cstdint>

namespace Tessra {

// The skeleton of the engines that alternate a light-path precompute with camera passes (the VPL
// and photon-mapping engines): the frame start, the camera passes on every worker and the
// progress they report. Their solver serves paths of every weight; they precompute nothing
// before render(). render() runs until "progressive.passLimit" (none with 0), "progressive.timeLimit"
// (none with 0; tested between the steps and before every chunk of a camera pass, the session is
// stopped when it passes), a stop or a cancel; an empty region
// renders nothing, and a frame without light renders nothing and logs one warning.
namespace Abstract {
class PrimaryGiSolver;
}

class LightPathEngine : public Abstract::Renderer {
public:
    // Shades every sample, whatever "shading.enable" says.
    explicit LightPathEngine(EngineParts const& parts) : Renderer(parts, Shading::ALWAYS) {}

    bool needsLighting() const override { return false; }

    // The frame's solver, made and installed by render(); null before.
    Abstract::PrimaryGiSolver const* solver() const noexcept { return mSolver.get(); }

protected:
    // The shortest time in milliseconds between two progress reports of one task.
    static constexpr std::int64_t REPORT_INTERVAL_MS = 1000;

    // On the rendering thread: builds the shuffled pixel list and starts the budget. False when
    // nothing is to be rendered: an empty region (silently) or a frame without light (one warning
    // naming `engine`).
    bool beginFrame(char const* engine);

    // Installs `solver` for the frame (it serves every path weight and stays installed after
    // render() returns) and runs its iterations, each of `iterationSamples` camera samples: the
    // solver's light paths (precompute), then one camera pass (runCameraIteration); the progress
    // counts the camera samples of every pass of the limit. Ends at the
    // pass limit (counted in iterations), the time limit (tested before and after each step), a
    // stop or a cancel; an iteration that one of them cut short is not counted as a pass.
    void runIterations(SharedPtr<Abstract::PrimaryGiSolver> const& solver, std::int64_t iterationSamples);
    // What an iteration does before its light paths; nothing by default.
    virtual void beforeLightPaths() const {}
    // The camera samples of one iteration, on every worker.
    virtual void runCameraIteration() = 0;

    // Every region pixel inside the image once, column after column, then shuffled.
    PixelList const& pixels() const noexcept { return mPixels; }

    // Runs the items of `work` on every worker and waits for them: each task shades item v with
    // `shadeItem(shader, v)` and its own camera-sample shader (false ends the task), and releases
    // `sequencer`, where given, when it ends. Progress counts mSamplesDone items before the pass of
    // mTotalSamples.
    template <typename ShadeItem>
    void runCameraPass(ChunkCounter& work, SampleSequencer* const sequencer, ShadeItem const& shadeItem) {
        SharedPtr<Task> const spawner =
            asyncEvalMaxThreads(TASK_PRIORITY_NORMAL, *parts().solver.scheduler,
                                [this, &work, sequencer, &shadeItem](ParallelAlgorithmContext const&) {
                                    ScopeGuard const exit([sequencer] {
                                        if (sequencer) {
                                            sequencer->taskEnded();
                                        }
                                    });
                                    runCameraTask(work, shadeItem);
                                });
        spawner->wait();
    }

private:
    PixelList mPixels;
    SharedPtr<Abstract::PrimaryGiSolver> mSolver;
    // Camera samples of the whole render (0 without a pass limit) and of the passes completed.
    std::int64_t mTotalSamples = 0;
    std::int64_t mSamplesDone = 0;

    template <typename ShadeItem>
    void runCameraTask(ChunkCounter& work, ShadeItem const& shadeItem) {
        CameraSampleShader shader(*this, Scheduler::getWorkerThreadIndex().value());
        std::int64_t const count = mPixels.size();
        ReportTimer reports(REPORT_INTERVAL_MS, false);
        WorkLoop const loop(runState(), budget(), &reports);
        loop.run(
            work, [this] { return holdAccumulation(); },
            [&](WorkChunk const chunk) {
                setProgress(mSamplesDone + chunk.first, mTotalSamples, float(chunk.first % count) / float(count));
            },
            [&](WorkChunk const chunk) {
                for (std::int64_t v = chunk.first; v < chunk.last && running(); ++v) {
                    if (!shadeItem(shader, v)) {
                        return false;
                    }
                }
                return true;
            });
    }
};

} // namespace Tessra

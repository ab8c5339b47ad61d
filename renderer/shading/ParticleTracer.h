#pragma once

#include "base/common/Object.h"
#include "base/thread/ParallelFor.h"
#include "base/thread/Scheduler.h"
#include "renderer/api/Logger.h"
#include "renderer/frame/RunState.h"
#include "renderer/shading/FrameBudget.h"
#include "renderer/shading/FrameClock.h"
#include "renderer/shading/ParticleTracerConfig.h"
#include "renderer/shading/ParticleTracerHandler.h"
#include "renderer/shading/ParticleTracerKernel.h"
#include "renderer/shading/SolverParts.h"
#include "renderer/shading/WorkLoop.h"
#include "renderer/shadingContext/ContextFlag.h"
#include "renderer/structs/WideRGB.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <ranges>

namespace Tessra {

// Traces many independent paths in parallel and hands their vertices to a handler of each worker.
// The tracer owns the path logic; the handler (derived from TracerHandlerParent) decides where a
// path starts and what happens at its vertices. A Handler offers:
//   Handler(Solver* owner, SolverParts const& parts, int threadIndex, Flags<ContextFlag> flags);
//   WideRGB prepareNewPath(long long pathIndex);  // first vertex ready; zero weight: no path
//   bool processVertex(WideRGB const& weight);     // the current vertex; false ends the path
//   void finishPath();
// and may offer
//   void setReporting(bool reporting);            // true for the handler of the reporting task
//   void finishTask();                            // the worker's last path is done
//   Guard enterChunk();                           // held while the worker traces one chunk
//   void scattered(ParticleScatter const& step);  // the vertex before the current one scattered
//   void pathEnded(ParticlePathEnd reason, bool deltaChosen); // before finishPath
//   Range chunkOrder(int64 first, int64 last);    // the chunk's path numbers in the order to trace
//   void helpOthers();                             // the worker is out of chunks
// scattered runs after every step taken from a vertex at least as deep as the minimum depth, once
// the step has passed its roulette and the new vertex is pushed; pathEnded says why the path ended
// and whether the delta lobes had been chosen at its last vertex.
// finishTask runs on the worker when its task ends normally (also after a stop); a handler hands
// over what it buffered there, never in its destructor, which runs during unwinding too.
// A chunk guard (a frame buffer's accumulation gate, held shared) is taken before the chunk is
// claimed: every path handed out then belongs to a worker that holds it, so a path that waits for
// an earlier one never waits for a worker that waits for the guard.
// helpOthers runs on a worker that found no chunk left (or stopped), before finishTask: a handler
// may lend the worker to the workers still tracing there, returning once they are done.
// A tracer lives for one run. trace() puts one task on every allowed worker of the frame's
// scheduler; every task runs the work loop (WorkLoop) over chunks of paths
// (ParticleTracerConfig::chunkPaths, or the range's) handed out by one counter (ChunkCounter).
//
// Threads: trace() on one thread at a time; the handlers run on the workers, one a task.
template <typename Solver, typename Handler>
class ParticleTracer : public Noncopyable {
public:
    static constexpr std::int64_t CHUNK = PARTICLE_TRACER_CHUNK;

    ParticleTracer(SolverParts const& parts, Solver* owner, ParticleTracerConfig const& config)
        : mParts(parts), mOwner(owner) {
        mKernel.init(parts, config);
    }

    // Runs the configured number of paths, or until the frame stops or the time limit passes,
    // and returns when every worker is done; the first exception of a worker is rethrown then.
    void trace() { trace(0, mKernel.pathCount, mKernel.chunkPaths); }

    // Runs the paths numbered first to last - 1 (at most to the configured count) in chunks of
    // `chunkPaths` (at least 1) counted from `first`, as trace() does; a run split into ranges
    // traced one after another hands each path the same number as one trace() would. The time
    // limit counts from this call.
    void trace(std::int64_t const first, std::int64_t const last, std::int64_t const chunkPaths) {
        ChunkCounter chunks(std::min(last, mKernel.pathCount), chunkPaths, 0, first);
        FrameBudget budget;
        budget.startTimeLimit(mKernel.timeLimitMs);
        SharedPtr<Task> const task = asyncEvalMaxThreads(
            TASK_PRIORITY_NORMAL, *mParts.scheduler,
            [this, &chunks, &budget](ParallelAlgorithmContext const& context) { runWorker(context, chunks, budget); });
        task->wait();
    }

    // Traces one path whose first vertex the handler prepared, from the starting weight.
    void tracePath(Handler& handler, WideRGB weight) const {
        if (!(weight.r != 0.f || weight.g != 0.f || weight.b != 0.f)) {
            return;
        }
        ParticlePathState path;
        float density = ShadeContext::UNSAMPLED_RAY_PDF;
        for (;;) {
            ShadeContext& vertex = handler.currentVertex();
            vertex.rayPdf = density;
            vertex.throughput = weight;
            bool const reached = mKernel.traceVertex(handler, path, weight);
            bool goOn = true;
            if (vertex.rayDepth >= mKernel.minDepth && (reached || mKernel.handleMisses)) {
                goOn = handler.processVertex(weight);
            }
            path.end = ParticlePathEnd::MISS;
            path.scatter.delta = false;
            if (!goOn || !reached || path.terminalMedium || path.endAfterVertex) {
                break;
            }
            // The push may move the vertices: the depth is read first.
            bool const hooked = vertex.rayDepth >= mKernel.minDepth;
            if (!mKernel.extend(handler, path, weight, density)) {
                break;
            }
            if constexpr (requires { handler.scattered(path.scatter); }) {
                if (hooked) {
                    handler.scattered(path.scatter);
                }
            }
        }
        if constexpr (requires { handler.pathEnded(path.end, path.scatter.delta); }) {
            handler.pathEnded(path.end, path.scatter.delta);
        }
        handler.finishPath();
    }

private:
    Handler makeHandler() {
        std::lock_guard<std::mutex> const lock(mHandlerMutex);
        int const threadIndex = Scheduler::getWorkerThreadIndex().valueOr(0);
        Flags<ContextFlag> const flags =
            mKernel.fromCamera ? Flags<ContextFlag>() : Flags<ContextFlag>(ContextFlag::LIGHT_PATH);
        return Handler(mOwner, mParts, threadIndex, flags);
    }

    static auto enterChunk(Handler& handler) {
        if constexpr (requires { handler.enterChunk(); }) {
            return handler.enterChunk();
        } else {
            return 0;
        }
    }

    bool running() const { return mParts.runState->isRunning(); }

    void runWorker(ParallelAlgorithmContext const& context, ChunkCounter& chunks, FrameBudget const& budget) {
        Handler handler = makeHandler();
        if constexpr (requires { handler.setReporting(true); }) {
            handler.setReporting(context.onSpawnerThread);
        }
        tracePaths(handler, chunks, budget, context.onSpawnerThread);
        if constexpr (requires { handler.helpOthers(); }) {
            handler.helpOthers();
        }
        if constexpr (requires { handler.finishTask(); }) {
            handler.finishTask();
        }
    }

    // Takes chunks of paths until the run's count is reached, the frame stops or the time
    // limit passes; the worker on the spawner thread reports the progress at every chunk.
    void tracePaths(Handler& handler, ChunkCounter& chunks, FrameBudget const& budget, bool const reporting) {
        ReportTimer everyChunk(0, true);
        WorkLoop const loop(*mParts.runState, budget, reporting ? &everyChunk : nullptr);
        loop.run(
            chunks, [&handler] { return enterChunk(handler); },
            [this](WorkChunk const chunk) {
                if (mKernel.reportProgress && mParts.logger) {
                    mParts.logger->progress(double(float(chunk.first) / float(mKernel.pathCount)));
                }
            },
            [this, &handler](WorkChunk const chunk) {
                traceChunk(handler, chunk.first, chunk.last);
                return true;
            });
    }

    // The chunk's paths in the handler's order, else by number, while the frame runs.
    void traceChunk(Handler& handler, std::int64_t const first, std::int64_t const last) {
        auto const order = [&] {
            if constexpr (requires { handler.chunkOrder(first, last); }) {
                return handler.chunkOrder(first, last);
            } else {
                return std::views::iota(first, last);
            }
        }();
        for (std::int64_t const index : order) {
            if (!running()) {
                return;
            }
            tracePath(handler, handler.prepareNewPath(index));
        }
    }

    SolverParts const mParts;
    ParticleTracerKernel mKernel;
    Solver* mOwner;
    std::mutex mHandlerMutex;
};

} // namespace Tessra

#pragma once

#include "base/thread/Scheduler.h"
#include "renderer/denoising/ProgressSegment.h"
#include "renderer/frame/RunState.h"

namespace Tessra::Testing {

// A scheduler and a run state of their own, as the image filters reach them through a progress
// segment.
struct FilterSession {
    FilterSession() {
        segment.taskScheduler = &scheduler;
        segment.runState = &runState;
    }

    // Limits the workers that take tasks (1 ... all; 0 or less for all) and returns their number.
    int setWorkers(int const count) {
        scheduler.setParallelWorkerThreadsCount(count > 0 ? count : scheduler.maxParallelWorkerThreadsCount());
        return scheduler.parallelWorkerThreadsCount();
    }
    int maxWorkers() const { return scheduler.maxParallelWorkerThreadsCount(); }

    Scheduler scheduler{"FilterTest", Scheduler::WORKER_PRIORITY_NORMAL};
    RunState runState;
    ProgressSegment segment;
};

} // namespace Tessra::Testing

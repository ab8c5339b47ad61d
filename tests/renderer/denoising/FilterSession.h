#pragma once

#include "base/thread/Scheduler.h"
#include "renderer/denoising/ProgressSegment.h"
#include "tests/support/TestFrameView.h"

namespace Tessra::Testing {

// A render session with its own scheduler, as the image filters reach it through a progress
// segment.
struct FilterSession {
    FilterSession() { segment.session = &core; }

    // Limits the workers that take tasks (1 ... all; 0 or less for all) and returns their number.
    int setWorkers(int const count) {
        scheduler.setParallelWorkerThreadsCount(count > 0 ? count : scheduler.maxParallelWorkerThreadsCount());
        return scheduler.parallelWorkerThreadsCount();
    }
    int maxWorkers() const { return scheduler.maxParallelWorkerThreadsCount(); }

    Scheduler scheduler{"FilterTest", Scheduler::WORKER_PRIORITY_NORMAL};
    TestFrameView core{{.scheduler = &scheduler}};
    ProgressSegment segment;
};

} // namespace Tessra::Testing

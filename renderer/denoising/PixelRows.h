#pragma once

#include "base/common/Optional.h"
#include "base/math/Pixel.h"
#include "base/thread/ParallelFor.h"

#include <algorithm>
#include <cstdint>

namespace Tessra {

// Calls f(p) for every pixel index p of a row-major image of `size`, in tasks of whole rows on the
// scheduler, and returns when all calls have returned. f may write only what belongs to pixel p, so
// that the order of the calls does not matter. The first touch of a fresh bitmap in f is then also
// spread over the workers instead of falling on the calling thread.
template <typename F>
void forEachPixel(Pixel const size, Scheduler& scheduler, F const& f) {
    // Rows per task: enough to keep the task overhead small, few enough to balance the workers.
    constexpr int ROWS_PER_TASK = 8;
    int const width = size.x;
    int const height = size.y;
    if (width <= 0 || height <= 0) {
        return;
    }
    int const tasks = (height + ROWS_PER_TASK - 1) / ROWS_PER_TASK;
    parallelFor<int>(0, tasks, 1, TASK_PRIORITY_NORMAL, scheduler, Optional<long long>(), [&](int const task) {
        std::int64_t const first = std::int64_t(task) * ROWS_PER_TASK * width;
        std::int64_t const end = std::int64_t(std::min(height, (task + 1) * ROWS_PER_TASK)) * width;
        for (std::int64_t p = first; p < end; ++p) {
            f(p);
        }
    });
}

} // namespace Tessra

/*
 * Measures what the scheduler costs and what it gains. One group runs tasks or loop pieces that do
 * nothing, so the time is nearly all overhead; the other runs items calibrated to about 10
 * microseconds, serially and in parallel. All benchmarks that need workers share one scheduler,
 * fetched before their timed loops.
 */
#include "base/thread/ParallelFor.h"
#include "base/thread/Scheduler.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

namespace Tessra {
namespace {

// Created on first use and kept until the program exits, so starting the scheduler falls outside
// the timed loops.
Scheduler& benchScheduler() {
    static Scheduler scheduler("SchedulerBench", Scheduler::WORKER_PRIORITY_NORMAL);
    return scheduler;
}

class EmptyTask : public Task {
public:
    SharedPtr<Task> process() override { return SharedPtr<Task>(); }
};

// Submits `count` empty children from inside a worker, so they go to its local queue and are
// stolen by the others.
class SpawnerTask : public Task {
public:
    explicit SpawnerTask(int count) : mCount(count) {}

    SharedPtr<Task> process() override {
        // The result is dereferenced directly, so this task has to run on a worker thread; it
        // cannot be processed by hand from another thread.
        Scheduler& scheduler = *Scheduler::getWorkerThreadScheduler();
        for (int i = 0; i < mCount; ++i) {
            scheduler.submit(makeTask<EmptyTask>(), TASK_PRIORITY_NORMAL);
        }
        return SharedPtr<Task>();
    }

private:
    int mCount;
};

// A dependent chain of integer operations that the compiler cannot shorten.
std::uint64_t spin(std::uint64_t iterations, std::uint64_t seed) {
    std::uint64_t x = seed;
    for (std::uint64_t i = 0; i < iterations; ++i) {
        // Unsigned arithmetic wraps by definition, so overflow is harmless here. Mixing in the
        // shifted value breaks the linear pattern, which could otherwise be folded into fewer
        // steps.
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        x ^= x >> 29;
    }
    return x;
}

// The number of iterations of spin() that take about 10 microseconds on this machine.
std::uint64_t iterationsFor10us() {
    // Measured once per process, so the serial and the parallel benchmark use the same amount of
    // work per item. If the million probe steps take 1 ms, the result is 1000000 * 0.00001 / 0.001
    // = 10000.
    static std::uint64_t const iterations = [] {
        constexpr std::uint64_t PROBE = 1000000;
        auto const start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(spin(PROBE, 1));
        double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return static_cast<std::uint64_t>(PROBE * 10e-6 / seconds);
    }();
    return iterations;
}

void BM_EmptyTasksFromOutside(benchmark::State& state) {
    Scheduler& scheduler = benchScheduler();
    int const count = static_cast<int>(state.range(0));
    // Keeps a reference to every task so that each can be waited for after all have been
    // submitted.
    std::vector<SharedPtr<Task>> tasks(count);
    for (auto _ : state) {
        for (SharedPtr<Task>& task : tasks) {
            // Creating the task is timed too. The assignment also lets go of the previous
            // iteration's task, which has been waited for by then.
            task = makeTask<EmptyTask>();
            scheduler.submit(task, TASK_PRIORITY_NORMAL);
        }
        for (SharedPtr<Task> const& task : tasks) {
            task->wait();
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
// Real time is used because the work happens on other threads, which the calling thread's CPU time
// would miss.
BENCHMARK(BM_EmptyTasksFromOutside)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EmptyTasksFromAWorker(benchmark::State& state) {
    Scheduler& scheduler = benchScheduler();
    int const count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        SharedPtr<Task> const root = makeTask<SpawnerTask>(count);
        scheduler.submit(root, TASK_PRIORITY_NORMAL);
        root->wait();
    }
    // Counts the spawned tasks; the root that submits them is left out.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_EmptyTasksFromAWorker)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);

// One piece per index: the cost of splitting, stealing and finishing a piece.
void BM_ParallelForEmptyPieces(benchmark::State& state) {
    Scheduler& scheduler = benchScheduler();
    int const count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        parallelFor(0, count, 1, TASK_PRIORITY_NORMAL, scheduler, NULL_OPTIONAL,
                    [](int i) { benchmark::DoNotOptimize(i); });
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ParallelForEmptyPieces)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Items of about 10 microseconds each: a plain loop on one thread against parallelFor with one
// item per piece; the ratio of the two times is the speed-up.
constexpr int WORK_ITEMS = 20000;

// Baseline without the scheduler: 20000 items of about 10 microseconds should take roughly 200 ms
// per iteration.
void BM_Work10usPlainLoop(benchmark::State& state) {
    std::uint64_t const iterations = iterationsFor10us();
    std::vector<std::uint64_t> results(WORK_ITEMS);
    for (auto _ : state) {
        for (int i = 0; i < WORK_ITEMS; ++i) {
            // The index as seed gives each item a different chain, and storing the result keeps
            // the chain from being dropped.
            results[i] = spin(iterations, i);
        }
        benchmark::DoNotOptimize(results.data());
    }
    state.SetItemsProcessed(state.iterations() * WORK_ITEMS);
}
BENCHMARK(BM_Work10usPlainLoop)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Work10usParallelFor(benchmark::State& state) {
    Scheduler& scheduler = benchScheduler();
    // The benchmark's argument is the grain: 1 makes a piece of each item, while 10 groups items
    // and so spreads the cost per piece over more work.
    unsigned long const grain = static_cast<unsigned long>(state.range(0));
    std::uint64_t const iterations = iterationsFor10us();
    std::vector<std::uint64_t> results(WORK_ITEMS);
    for (auto _ : state) {
        parallelFor(0, WORK_ITEMS, grain, TASK_PRIORITY_NORMAL, scheduler, NULL_OPTIONAL,
                    [&results, iterations](int i) { results[i] = spin(iterations, i); });
        benchmark::DoNotOptimize(results.data());
    }
    state.SetItemsProcessed(state.iterations() * WORK_ITEMS);
    // Reported next to the time, so that the speed-up can be set against the number of workers.
    state.counters["workers"] = scheduler.maxParallelWorkerThreadsCount();
}
BENCHMARK(BM_Work10usParallelFor)->Arg(1)->Arg(10)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Tessra

#pragma once

#include "base/common/Array.h"
#include "base/string/String.h"
#include "renderer/api/ICore.h"
#include "renderer/api/IStats.h"

#include <atomic>
#include <cstdint>

namespace Tessra {

namespace Abstract {
class Logger;
class Settings;
} // namespace Abstract

// The render statistics of a core instance: counters by statistic id, the time of each render
// phase on the steady clock, the renderer's estimate of the remaining time and the session's
// additional information.
//
// Nothing is locked. Every thread counts into a cache-line-isolated slot of its own with relaxed
// atomic adds; readers sum the slots while workers go on counting. Worker threads use the slot of
// their worker index; any other thread (an index outside the workers' range, e.g. -1) counts into
// the one extra slot behind them, which such threads share.
class Stats : public IStats {
public:
    // The counters of one thread, with guard areas that keep them on cache lines of their own.
    struct PerThreadStorage {
        std::uint8_t guardBefore[64];
        std::uint64_t counters[PER_THREAD_STATISTIC_COUNT];
        std::uint8_t guardAfter[64];
    };
    static_assert(sizeof(PerThreadStorage) == 256);

    // The clock of the phase times, in nanoseconds that never go back.
    using PhaseClock = std::int64_t (*)() noexcept;

    // One slot per logical processor and one for threads that are no workers. The phase times
    // follow `clock`; null is the steady clock (a test gives a clock it moves itself).
    explicit Stats(PhaseClock clock = nullptr);

    RenderPhase getRenderPhase() const override;
    void setRenderPhase(RenderPhase phase) override;
    std::int64_t getRenderPhaseTime(RenderPhase phase) const override;
    std::int64_t getTotalRenderTime() const override;
    std::uint64_t getStatistic(Statistic id) const override;
    void reset() override;
    std::int64_t getRemainingTime() const override;
    FbExrStats exportExrStats() override { return exportExrStats(false); }
    // The counts go to the first thread's slot; the time is kept as extra rendering time, which
    // the rendering phase's time includes whether or not the phase is running.
    void accumulateExrStats(FbExrStats const& stats) override;

    // As exportExrStats(); with `clear` the exported counts, the stored rendering time and the
    // extra rendering time are taken away, so the next export carries only what was added since.
    // A running rendering phase keeps its clock: its next export carries its whole time again.
    FbExrStats exportExrStats(bool clear);

    // Adds to a per-thread counter in the slot of the thread with that worker index; a scene
    // counter's id adds nothing (those are stored, not counted).
    void add(Statistic id, int threadIndex, std::uint64_t amount = 1) noexcept {
        if (unsigned(id) >= unsigned(PER_THREAD_STATISTIC_COUNT)) {
            return;
        }
        std::atomic_ref<std::uint64_t>(slot(threadIndex).counters[int(id)])
            .fetch_add(amount, std::memory_order_relaxed);
    }

    // Adds to a per-thread counter in the slot of the calling thread: its worker index on a
    // scheduler's worker thread, the extra slot elsewhere.
    void addForCallingThread(Statistic id, std::uint64_t amount = 1) noexcept;

    // Sets a per-thread counter to 0 in the slot of every thread; a scene counter's id changes
    // nothing.
    void clearPerThread(Statistic id) noexcept;

    // Stores a scene counter (ids from PER_THREAD_STATISTIC_COUNT on).
    void setSceneStatistic(Statistic id, std::uint64_t value) noexcept;

    // The slot a thread with that worker index counts into; indexes outside the workers' range
    // give the shared extra slot.
    PerThreadStorage& slot(int threadIndex) noexcept {
        int const workers = mStorage.size() - 1;
        return mStorage[unsigned(threadIndex) < unsigned(workers) ? threadIndex : workers];
    }
    // The number of slots: one per logical processor plus the extra slot.
    int slotCount() const noexcept { return mStorage.size(); }

    // Called by the renderers' progress report.
    void setRemainingTime(std::int64_t milliseconds) noexcept;

    ICore::AdditionalInfo const& additionalInfo() const noexcept { return mAdditionalInfo; }
    void setAdditionalInfo(ICore::AdditionalInfo const& info) { mAdditionalInfo = info; }

    // The end-of-render statistics, one line each, through the logger; the render region and the
    // GI solvers come from the settings. Ratios are float divisions whose divisor is tested
    // nowhere: over a count of 0 they print the stream's text of an infinite or undefined value.
    // A GI solver setting outside 0 to 5 stops with STOP after the lines written so far.
    void output(Abstract::Logger* logger, Abstract::Settings const& settings) const;

    // The render stamp of the format with its %-codes expanded from these statistics and the
    // session's texts (expandRenderStamp).
    String getRenderStamp(String const& format, bool escape) const;

private:
    std::int64_t runningPhaseTime() const noexcept;
    // The phase's own time, without the extra rendering time.
    std::int64_t ownPhaseTime(RenderPhase phase) const noexcept;
    std::uint64_t sumOverThreads(int counter) const noexcept;

    Array<PerThreadStorage> mStorage;
    std::atomic<std::uint64_t> mSceneCounters[SCENE_STATISTIC_COUNT];
    // Milliseconds by phase.
    std::atomic<std::int64_t> mPhaseTimes[RENDER_PHASE_COUNT];
    PhaseClock const mClock;
    // The clock's time (nanoseconds) from which the current phase's time counts.
    std::atomic<std::int64_t> mPhaseStart;
    std::int64_t const mTicksPerMillisecond = 1'000'000;
    std::atomic<RenderPhase> mPhase{RenderPhase::NONE};
    std::atomic<std::int64_t> mRemainingTime{0};
    // Milliseconds of rendering merged from EXR dumps, apart from the phase's own clock.
    std::atomic<std::int64_t> mExtraRenderTime{0};
    ICore::AdditionalInfo mAdditionalInfo;
};

// One statistics line "name: value" (type 15) to the logger. Floats are written in the C general
// format with six significant digits.
void logStats(Abstract::Logger* logger, String const& name, unsigned long long value);
void logStats(Abstract::Logger* logger, String const& name, unsigned int value);
void logStats(Abstract::Logger* logger, String const& name, float value);

} // namespace Tessra

/*
 * Keeps the counters and phase times of a render and reports them to the log, the render stamp and
 * the EXR export. Rendering threads count into per-thread slots that are summed when read, while
 * scene sizes sit in single shared counters. One phase runs at a time: its time is computed from
 * the clock, and the other phases hold a stored total that is picked up again when they resume.
 * Render time carried over from earlier exports is kept apart and added when the rendering phase
 * is read. All atomics are relaxed, so a reader gets current numbers but no consistent snapshot
 * across several of them.
 */
#include "renderer/stats/Stats.h"

#include "base/common/Exception.h"
#include "base/string/ToStr.h"
#include "base/thread/Scheduler.h"
#include "base/thread/ThreadUtils.h"
#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

namespace Tessra {

namespace {

// The steady clock does not jump when the system time is adjusted, so phase times cannot run
// backwards.
std::int64_t steadyNanoseconds() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

float toFloat(std::uint64_t const value) noexcept {
    return float(value);
}

void logLine(Abstract::Logger* const logger, String const& name, String const& value) {
    String text = name;
    text += String(": ");
    text += value;
    logger->log(LogMessage(LogMessage::Type::Info, text));
}

} // namespace

// A null clock selects the steady one. mPhaseStart is initialised by calling mClock, so mClock
// must stay declared before it in the class.
Stats::Stats(PhaseClock const clock) : mClock(clock ? clock : steadyNanoseconds), mPhaseStart(mClock()) {
    for (auto& counter : mSceneCounters) {
        counter.store(0, std::memory_order_relaxed);
    }
    for (auto& time : mPhaseTimes) {
        time.store(0, std::memory_order_relaxed);
    }
    // At least one processor is assumed even if the query reports none, so the storage has two or
    // more slots.
    int const processors = std::max(Utils::getLogicalProcessorCount(), 1);
    mStorage.resize(processors + 1, false);
    for (int i = 0; i < mStorage.size(); ++i) {
        // Clears the whole slot, whereas reset() below writes the counters alone.
        std::memset(&mStorage[i], 0, sizeof(PerThreadStorage));
    }
    reset();
}

RenderPhase Stats::getRenderPhase() const {
    return mPhase.load(std::memory_order_relaxed);
}

// Whole milliseconds since mPhaseStart; the division drops the fraction. A 32-bit float is exact
// up to 16,777,216 ms, about 4.7 hours, and beyond that the result is rounded, at first to even
// milliseconds.
std::int64_t Stats::runningPhaseTime() const noexcept {
    std::int64_t const milliseconds = (mClock() - mPhaseStart.load(std::memory_order_relaxed)) / mTicksPerMillisecond;
    // The time passes through a 32-bit float and a 32-bit integer; beyond the integer's range it
    // stays at its largest value.
    float const asFloat = float(milliseconds);
    // The limit is 2^31, the first float that no longer fits the integer; converting it would be
    // undefined. It is reached after almost 25 days in one phase.
    if (asFloat >= 2147483648.f) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return std::int32_t(asFloat);
}

// The stored entry of the running phase is out of date until setRenderPhase writes it, so that
// phase is measured from the clock instead.
std::int64_t Stats::ownPhaseTime(RenderPhase const phase) const noexcept {
    if (phase == getRenderPhase()) {
        return runningPhaseTime();
    }
    return mPhaseTimes[int(phase)].load(std::memory_order_relaxed);
}

std::int64_t Stats::getRenderPhaseTime(RenderPhase const phase) const {
    std::int64_t const own = ownPhaseTime(phase);
    // Only the rendering phase has carried-over time. Adding it here and not in ownPhaseTime keeps
    // it out of the values that setRenderPhase stores, where it would be counted twice.
    return phase == RenderPhase::RENDERING ? own + mExtraRenderTime.load(std::memory_order_relaxed) : own;
}

void Stats::setRenderPhase(RenderPhase const phase) {
    mRemainingTime.store(0, std::memory_order_relaxed);
    // Must be read before the phase changes, while ownPhaseTime still tells the running phase from
    // the stored ones. If `phase` is already running, this is its live time and it simply
    // continues.
    std::int64_t const resumed = ownPhaseTime(phase);
    RenderPhase const current = getRenderPhase();
    // Saves the time of the phase being left; it needs the old mPhaseStart, so it has to come
    // before the start is moved.
    mPhaseTimes[int(current)].store(runningPhaseTime(), std::memory_order_relaxed);
    mPhase.store(phase, std::memory_order_relaxed);
    // Places the start in the past by the time the phase already has. A phase resumed with 3,000
    // ms stored therefore reads 3,000 ms at once and counts on from there.
    mPhaseStart.store(mClock() - resumed * mTicksPerMillisecond, std::memory_order_relaxed);
}

std::int64_t Stats::getTotalRenderTime() const {
    std::int64_t total = 0;
    // Starts at 1, which leaves the phase with value 0 out of the total. Carried-over render time
    // is included through getRenderPhaseTime.
    for (int phase = 1; phase < RENDER_PHASE_COUNT; ++phase) {
        total += getRenderPhaseTime(RenderPhase(phase));
    }
    return total;
}

std::uint64_t Stats::sumOverThreads(int const counter) const noexcept {
    std::uint64_t sum = 0;
    for (int i = 0; i < mStorage.size(); ++i) {
        // The slots are written by other threads while this one reads.
        sum += std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t&>(mStorage[i].counters[counter]))
                   .load(std::memory_order_relaxed);
    }
    return sum;
}

std::uint64_t Stats::getStatistic(Statistic const id) const {
    int const index = int(id);
    // Ids below PER_THREAD_STATISTIC_COUNT live in the thread slots; the rest follow in
    // mSceneCounters, shifted down by that count. The order of the Statistic values therefore
    // decides where a counter is stored.
    if (index >= PER_THREAD_STATISTIC_COUNT) {
        return mSceneCounters[index - PER_THREAD_STATISTIC_COUNT].load(std::memory_order_relaxed);
    }
    return sumOverThreads(index);
}

void Stats::reset() {
    mRemainingTime.store(0, std::memory_order_relaxed);
    mExtraRenderTime.store(0, std::memory_order_relaxed);
    mPhase.store(RenderPhase::NONE, std::memory_order_relaxed);
    for (auto& time : mPhaseTimes) {
        time.store(0, std::memory_order_relaxed);
    }
    for (int i = 0; i < mStorage.size(); ++i) {
        for (std::uint64_t& counter : mStorage[i].counters) {
            std::atomic_ref<std::uint64_t>(counter).store(0, std::memory_order_relaxed);
        }
    }
    for (auto& counter : mSceneCounters) {
        counter.store(0, std::memory_order_relaxed);
    }
}

FbExrStats Stats::exportExrStats(bool const clear) {
    FbExrStats stats;
    // Without `clear` this is a plain read: nothing changes, and the next export contains the same
    // counts again.
    if (!clear) {
        stats.rays = sumOverThreads(int(Statistic::RAYS));
        stats.samples = sumOverThreads(int(Statistic::SAMPLES));
        stats.passes = sumOverThreads(int(Statistic::PASSES));
        stats.renderTime = getRenderPhaseTime(RenderPhase::RENDERING);
        return stats;
    }
    // Each count is taken and zeroed in one step, so a count added meanwhile goes to the next export.
    auto const take = [this](Statistic const id) {
        std::uint64_t sum = 0;
        for (int i = 0; i < mStorage.size(); ++i) {
            // A separate load and store would lose whatever a rendering thread added between the
            // two.
            sum += std::atomic_ref<std::uint64_t>(mStorage[i].counters[int(id)]).exchange(0, std::memory_order_relaxed);
        }
        return sum;
    };
    stats.rays = take(Statistic::RAYS);
    stats.samples = take(Statistic::SAMPLES);
    stats.passes = take(Statistic::PASSES);
    // Uses ownPhaseTime because getRenderPhaseTime would add the carried-over time a second time,
    // next to the exchange that takes and zeroes it.
    stats.renderTime = ownPhaseTime(RenderPhase::RENDERING) + mExtraRenderTime.exchange(0, std::memory_order_relaxed);
    mPhaseTimes[int(RenderPhase::RENDERING)].store(0, std::memory_order_relaxed);
    return stats;
}

// The counterpart of exportExrStats: merges exported numbers into the current ones. The counts are
// added under thread index 0 and come out of the normal sums.
void Stats::accumulateExrStats(FbExrStats const& stats) {
    add(Statistic::RAYS, 0, stats.rays);
    add(Statistic::SAMPLES, 0, stats.samples);
    add(Statistic::PASSES, 0, stats.passes);
    // Kept out of mPhaseTimes because setRenderPhase overwrites the entry of the phase it leaves,
    // which would drop the added time.
    mExtraRenderTime.fetch_add(stats.renderTime, std::memory_order_relaxed);
}

std::int64_t Stats::getRemainingTime() const {
    return mRemainingTime.load(std::memory_order_relaxed);
}

void Stats::setRemainingTime(std::int64_t const milliseconds) noexcept {
    mRemainingTime.store(milliseconds, std::memory_order_relaxed);
}

void Stats::addForCallingThread(Statistic const id, std::uint64_t const amount) noexcept {
    // A thread without a worker index, so one outside the scheduler's workers, passes -1.
    add(id, Scheduler::getWorkerThreadIndex().valueOr(-1), amount);
}

void Stats::clearPerThread(Statistic const id) noexcept {
    // Scene statistics have no thread slot, so the call does nothing for them. The unsigned
    // comparison rejects negative ids in the same test.
    if (unsigned(id) >= unsigned(PER_THREAD_STATISTIC_COUNT)) {
        return;
    }
    for (int i = 0; i < mStorage.size(); ++i) {
        std::atomic_ref<std::uint64_t>(mStorage[i].counters[int(id)]).store(0, std::memory_order_relaxed);
    }
}

// `id` must be a scene statistic, at or above PER_THREAD_STATISTIC_COUNT; the index is not
// checked. The value replaces the old one instead of adding to it.
void Stats::setSceneStatistic(Statistic const id, std::uint64_t const value) noexcept {
    mSceneCounters[int(id) - PER_THREAD_STATISTIC_COUNT].store(value, std::memory_order_relaxed);
}

void Stats::output(Abstract::Logger* const logger, Abstract::Settings const& settings) const {
    // The cast picks the logStats overload. Where std::uint64_t is unsigned long, an uncast value
    // would convert equally well to all three overloads and the call would not compile.
    auto const count = [this](Statistic const id) { return (unsigned long long)getStatistic(id); };
    auto const ratio = [this](Statistic const a, Statistic const b) {
        return toFloat(getStatistic(a)) / toFloat(getStatistic(b));
    };

    logStats(logger, "Unique Primitives", count(Statistic::PRIMITIVES_UNIQUE));
    logStats(logger, "Primitives with instancing", count(Statistic::PRIMITIVES_INSTANCED));
    logStats(logger, "Area lights", count(Statistic::AREA_LIGHTS));
    logStats(logger, "Geometry groups", count(Statistic::GEOMETRY_GROUPS));
    logStats(logger, "Materials", count(Statistic::MATERIALS));
    logStats(logger, "Instances", count(Statistic::INSTANCES));
    logStats(logger, "Portals", count(Statistic::PORTALS));

    Bucket const region = settings.getRenderRegion();
    // The end of the region is exclusive: from (0, 0) to (1920, 1080) it covers 2,073,600 pixels.
    std::int32_t const pixels = (region.end.x - region.start.x) * (region.end.y - region.start.y);
    logStats(logger, "Avg samples per pixel", toFloat(getStatistic(Statistic::SAMPLES)) / float(pixels));
    logStats(logger, "Avg rays per sample", ratio(Statistic::RAYS, Statistic::SAMPLES));

    auto const perSecond = [this](int const counter, std::int64_t const milliseconds) {
        // Times of 1 ms or less count as 1 ms, so a phase that never ran cannot cause a division
        // by zero. For example, 5,000 samples in 250 ms give 20,000 per second.
        std::int64_t const divisor = milliseconds > 1 ? milliseconds : 1;
        return toFloat(sumOverThreads(counter)) * 1000.f / float(divisor);
    };
    // Rays are set against the precomputation and GI phases as well as the render, the same sum
    // the render stamp uses; samples are set against the rendering phase alone.
    std::int64_t const tracingTime = getRenderPhaseTime(RenderPhase::LIGHT_PRECOMPUTE) +
                                     getRenderPhaseTime(RenderPhase::SECONDARY_GI) +
                                     getRenderPhaseTime(RenderPhase::PRIMARY_GI) +
                                     getRenderPhaseTime(RenderPhase::RENDERING);
    logStats(logger, "Rays/s", perSecond(int(Statistic::RAYS), tracingTime));
    logStats(logger, "Samples/s", perSecond(int(Statistic::SAMPLES), getRenderPhaseTime(RenderPhase::RENDERING)));

    std::int32_t const primary = settings.value<SettingId::ShadingPrimarySolver>();
    std::int32_t secondary = settings.value<SettingId::ShadingSecondarySolver>();
    // With one solver in both roles its block would be logged twice; 0 leads to a case that logs
    // nothing.
    if (secondary == primary) {
        secondary = 0;
    }
    for (std::int32_t const solver : {primary, secondary}) {
        switch (solver) {
        // These solver values have no statistics of their own to log.
        case 0:
        case 1:
        case 3:
            break;
        case 2:
            logStats(logger, "Photons in Photon Map", count(Statistic::PHOTONS));
            break;
        case 4:
            logStats(logger, "RadCache records", count(Statistic::RADIANCE_CACHE_RECORDS));
            logStats(logger, "RadCache records added during viz",
                     count(Statistic::RADIANCE_CACHE_RECORDS_VISUALISED));
            // The share of lookups that were rejected, as a percentage: 25 of 200 logs 12.5.
            logStats(logger, "RadCache rejected %",
                     toFloat(getStatistic(Statistic::RADIANCE_CACHE_REJECTED)) * 100.f /
                         toFloat(getStatistic(Statistic::RADIANCE_CACHE_LOOKUPS)));
            break;
        case 5:
            logStats(logger, "IC records", count(Statistic::IRRADIANCE_CACHE_RECORDS));
            logStats(logger, "IC records added during rendering", count(Statistic::IRRADIANCE_CACHE_RECORDS_RENDERING));
            logStats(logger, "IC interpolations attempted", count(Statistic::IRRADIANCE_CACHE_INTERPOLATIONS));
            logStats(logger, "IC avg records reported per interpolation",
                     ratio(Statistic::IRRADIANCE_CACHE_RECORDS_REPORTED, Statistic::IRRADIANCE_CACHE_INTERPOLATIONS));
            logStats(logger, "IC avg records really used per interpolation",
                     ratio(Statistic::IRRADIANCE_CACHE_RECORDS_USED, Statistic::IRRADIANCE_CACHE_INTERPOLATIONS));
            logStats(logger, "IC rejected records", count(Statistic::IRRADIANCE_CACHE_REJECTED));
            break;
        default:
            // A new solver value needs a case above, even an empty one, or logging its statistics
            // ends up here.
            STOP;
        }
    }
}

void logStats(Abstract::Logger* const logger, String const& name, unsigned long long const value) {
    logLine(logger, name, toStr(value));
}

void logStats(Abstract::Logger* const logger, String const& name, unsigned int const value) {
    logLine(logger, name, toStr(value));
}

void logStats(Abstract::Logger* const logger, String const& name, float const value) {
    logLine(logger, name, toStr(value));
}

} // namespace Tessra

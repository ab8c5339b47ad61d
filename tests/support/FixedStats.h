#pragma once

#include "renderer/api/IStats.h"

#include <map>

namespace Tessra::Testing {

// Statistics with values the test sets: phase times, counters, the total and the remaining time; unset
// counters read 0 (the noise estimate reads "none"). Counts the counter reads, so a test can see
// whether a reader looked.
class FixedStats : public IStats {
public:
    RenderPhase getRenderPhase() const override { return RenderPhase::NONE; }
    void setRenderPhase(RenderPhase) override {}
    std::int64_t getRenderPhaseTime(RenderPhase const phase) const override {
        auto const found = times.find(phase);
        return found != times.end() ? found->second : 0;
    }
    std::int64_t getTotalRenderTime() const override { return totalTime; }
    std::uint64_t getStatistic(Statistic const id) const override {
        ++reads;
        auto const found = counters.find(id);
        if (found != counters.end()) {
            return found->second;
        }
        return id == Statistic::NOISE_ESTIMATE ? NO_NOISE_ESTIMATE : 0;
    }
    void reset() override {}
    std::int64_t getRemainingTime() const override { return remaining; }
    FbExrStats exportExrStats() override { return {}; }
    void accumulateExrStats(FbExrStats const&) override {}

    std::map<RenderPhase, std::int64_t> times;
    std::map<Statistic, std::uint64_t> counters;
    std::int64_t totalTime = 0;
    std::int64_t remaining = 0;
    mutable int reads = 0;
};

} // namespace Tessra::Testing

#pragma once

#include "renderer/shading/SolverParts.h"
#include "renderer/stats/Stats.h"

namespace Tessra::Testing {

// The solver parts of a frame that has statistics and nothing else. A test points further parts at
// its own before it hands the parts on: the objects made from them keep a copy.
struct StatsOnlyParts {
    StatsOnlyParts() = default;
    // The parts point at the object's own statistics.
    StatsOnlyParts(StatsOnlyParts const&) = delete;
    StatsOnlyParts& operator=(StatsOnlyParts const&) = delete;

    Stats stats;
    SolverParts parts{.stats = &stats};
};

} // namespace Tessra::Testing

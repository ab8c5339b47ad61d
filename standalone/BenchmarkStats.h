#pragma once

#include "base/io/FilePath.h"

#include <cstdint>

namespace Tessra {

// The three figures the benchmark keeps of one render, read from the render report that the core
// writes at the end of a frame (root "tessra_report").
struct BenchmarkStats {
    std::int64_t passes = 0;
    // Milliseconds.
    std::int64_t renderTime = 0;
    double raysPerSecond = 0.0;

    BenchmarkStats() = default;

    // Reads the report: "stat" elements named "passes" and "rays_per_second" under "stats", the
    // "time" element named "render" under "times" (names without regard to case). What the report
    // doesn't hold, or holds as no number, stays 0; a text that is no XML gives all zeros. Throws
    // when the file cannot be read.
    explicit BenchmarkStats(FilePath const& statsFile);

    // The same from the report's text.
    static BenchmarkStats fromReport(String const& reportText);
};

} // namespace Tessra

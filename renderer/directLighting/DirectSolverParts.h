#pragma once

namespace Tessra {

class RaytracingCore;
class Stats;

namespace Abstract {
class Logger;
class Settings;
} // namespace Abstract

// What the direct-lighting solvers read of their frame; every part outlives the solver.
struct DirectSolverParts {
    Abstract::Settings const& settings;
    // Gives the scene box; null for a frame without ray tracing.
    RaytracingCore const* raytracingCore = nullptr;
    // Counts the light groups; null for a frame without statistics.
    Stats* stats = nullptr;
    // Null for a frame without a host logger.
    Abstract::Logger* logger = nullptr;
};

} // namespace Tessra

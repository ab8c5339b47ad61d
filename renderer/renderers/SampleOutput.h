#pragma once

namespace Tessra {

struct SolverParts;
class Film;
class Stats;

namespace Abstract {
class Camera;
class ImagePreFilter;
} // namespace Abstract

// What an engine's path handler reads of the frame to make and count its samples: the camera and
// its pre-filter it looks through, the frame buffer's film it adds to and the statistics it counts.
//
// Threads: one per handler; the parts are shared by every worker, each safe for that use.
struct SampleOutput {
    Abstract::Camera const& camera;
    Abstract::ImagePreFilter const& preFilter;
    Film& film;
    Stats& stats;

    // The frame's camera, pre-filter and statistics, adding to `film`.
    static SampleOutput of(SolverParts const& frame, Film& film) noexcept;
};

} // namespace Tessra

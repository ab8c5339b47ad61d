#pragma once

namespace Tessra {

class RunState;
class Scene;
class Scheduler;
class Stats;

namespace Abstract {
class Logger;
class Settings;
} // namespace Abstract

// What the ray-tracing core and its structure builders read of a frame while they prepare its
// geometry: the settings, the scene, the run state (a displacement that runs out of memory cancels
// the frame), and the optional logger, statistics sink and scheduler (displacement needs it).
// The session hands them over in RaytracingCore::onFrame; every part outlives the frame.
struct GeometryFrame {
    Abstract::Settings const& settings;
    Scene& scene;
    RunState& runState;
    Abstract::Logger* logger = nullptr;
    Stats* stats = nullptr;
    Scheduler* scheduler = nullptr;
};

} // namespace Tessra

#pragma once

#include "renderer/raytracing/ShadeContext.h"

namespace Tessra {

class DirectLightingCore;
class FrameBuffer;
struct FrameView;
class IFrameLights;
class RunState;
class Scheduler;
class Stats;

namespace Abstract {
class ImagePreFilter;
class Logger;
class RandomSampler;
class Settings;
} // namespace Abstract

// What the frame's GI solvers and particle tracers read of it: the settings they configure from,
// the run state they stop on, the workers and sinks of their runs, the shading parts of the
// contexts they trace, the lights they emit from, the samplers of their paths and the frame buffer
// they preview into. The session fills it once per frame (SolverParts::of, within EngineParts::of)
// and hands it to the shading core, which makes the frame's solvers over it, and to the engine
// in EngineParts for its own tracers; a test fills one over the parts it prepared. A null logger
// (no messages) or frame buffer (no previews) is a part the frame runs without; the other parts a
// component reads must be set.
//
// Threading: a plain value, set before the workers start and read by every worker.
struct SolverParts {
    // The parts of the frame view.
    static SolverParts of(FrameView& frame);

    Abstract::Settings const* settings = nullptr;
    RunState* runState = nullptr;
    Scheduler* scheduler = nullptr;
    Stats* stats = nullptr;
    Abstract::Logger* logger = nullptr;
    // Rays, the shading core, the environment, the camera, the scene and the colour mapping.
    ShadingParts shading;
    // The lights that paths start from.
    IFrameLights const* lights = nullptr;
    // The light shaders' transmission along a particle's medium segments.
    DirectLightingCore const* directLighting = nullptr;
    // The sampler of every pixel; the chunk samplers of a solver's runs derive from it.
    Abstract::RandomSampler* randomSampler = nullptr;
    // Places the camera samples of a solver that shoots camera paths around their pixel.
    Abstract::ImagePreFilter const* imagePreFilter = nullptr;
    // The host's frame buffer, which a solver's precomputation previews into; null for a frame
    // rendered into none.
    FrameBuffer* frameBuffer = nullptr;
};

} // namespace Tessra

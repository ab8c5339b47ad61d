/*
 * Gathers the pointers that solvers need from a frame view into one plain value, which owns none
 * of them, so the frame must outlive it.
 */
#include "renderer/shading/SolverParts.h"

#include "renderer/directLighting/IFrameLights.h"
#include "renderer/frame/FrameView.h"

namespace Tessra {

SolverParts SolverParts::of(FrameView& frame) {
    SolverParts parts;
    parts.settings = frame.settings;
    parts.runState = &frame.runState;
    parts.scheduler = frame.scheduler;
    parts.stats = frame.stats;
    parts.logger = frame.logger;
    parts.shading = ShadingParts::of(&frame);
    // Lights exist only with direct lighting, so this and directLighting are null together.
    parts.lights = frame.directLightingCore ? &frameLights(frame) : nullptr;
    parts.directLighting = frame.directLightingCore;
    parts.randomSampler = frame.randomSampler;
    parts.imagePreFilter = frame.imagePreFilter;
    parts.frameBuffer = frame.frameBuffer;
    return parts;
}

} // namespace Tessra

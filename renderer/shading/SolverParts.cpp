#include "renderer/shading/SolverParts.h"

#include "renderer/directLighting/DirectLightingCore.h"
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
    // The direct-lighting core owns the frame's lights.
    parts.lights = frame.directLightingCore;
    parts.directLighting = frame.directLightingCore;
    parts.randomSampler = frame.randomSampler;
    parts.imagePreFilter = frame.imagePreFilter;
    parts.frameBuffer = frame.frameBuffer;
    return parts;
}

} // namespace Tessra

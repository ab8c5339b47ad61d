#pragma once

#include "renderer/directLighting/ObjEntry.h"

namespace Tessra {

// What the parts that start light paths (the photon map, the VPLs, the light tracer, the VCM
// engine's light sub-paths) read of a frame's lights: the list a light path picks its light from,
// by power, and the summed flux that tells whether the frame has light to trace. The direct-lighting
// core owns the lights and implements this; its users reach nothing else of it.
//
// Threading: prepared on the thread that prepares the frame (DirectLightingCore::onFrame), then
// read by every worker at once.
class IFrameLights {
public:
    // The frame's lights with their power weights.
    virtual LightList const& pathLights() const noexcept = 0;
    // The sum of the lights' scene fluxes, at least 1e-6.
    virtual float lightFlux() const noexcept = 0;

protected:
    ~IFrameLights() = default;
};

} // namespace Tessra

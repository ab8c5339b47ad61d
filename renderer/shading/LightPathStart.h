#pragma once

#include "renderer/directLighting/ObjEntry.h"
#include "renderer/lights/EmittedPhoton.h"
#include "renderer/structs/WideRGB.h"

namespace Tessra {

class ShadeContext;

namespace Abstract {
class Light;
} // namespace Abstract

// The start of one light path, as every tracer of light paths makes it.
struct LightPathStart {
    // The light chosen; null when there is none to choose.
    Abstract::Light const* light = nullptr;
    // What the light emitted.
    EmittedPhoton photon;
    // The photon's position density times the light's selection probability.
    float positionDensity = 0.f;
    // The path's starting weight: radiance x |cos| / (position density x direction density); zero
    // when no path starts.
    WideRGB weight{0.f};
};

// The light of the list for the uniform number u, chosen in proportion to its share of the total
// power: the first entry whose running sum exceeds u x the last running sum, or the last entry.
// u is rescaled within the chosen entry's share, so the rest of the number can be used again;
// `probability` receives the entry's selection probability. Null for an empty list.
Abstract::Light const* chooseLightByPower(LightList const& lights, float& u, float& probability) noexcept;

// Starts a light path at the root vertex, whose sampler is set and ready for the path: draws the
// shutter time (0 with motion blur disabled, else random id Time), chooses a light by power (id
// LightChoice), lets it emit a photon (ids LightChoice, rescaled, and LightEmission) and sets the
// root's time and its ray from the photon's position along its direction. A light that emits no
// power, a density that is not finite and positive, or a weight that is not finite gives weight
// zero: no path starts. Thread-safe for distinct roots.
LightPathStart startLightPath(LightList const& lights, ShadeContext& root, bool motionBlurDisabled);

} // namespace Tessra

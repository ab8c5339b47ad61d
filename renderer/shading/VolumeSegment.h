#pragma once

#include "renderer/structs/WideRGB.h"

#include <cstdint>

namespace Tessra {

// A stretch of a ray inside one homogeneous medium whose scattering the ray walk hands to the
// volume kernel (PathTracer::PATHTRACE_volumeSegment).
struct VolumeSegment {
    // The share of the path weight at the segment's start.
    WideRGB weight;
    // How much the segment matters to the path: its scattering probability times its share.
    float importance = 0.f;
    // Distance along the ray at which the segment starts, and its length.
    float start = 0.f;
    float length = 0.f;
    // The hit that ends the segment (for the segment towards the environment: the last hit).
    std::int32_t hitIndex = 0;
    // Which medium of the medium state at that hit fills the segment: the one behind the hit
    // surface (MediumStack::behind) or the one the ray travelled in to the hit (MediumStack::current).
    bool behindHit = false;
};

} // namespace Tessra

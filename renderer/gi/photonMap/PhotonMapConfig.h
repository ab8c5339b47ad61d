#pragma once

#include <cstdint>

namespace Tessra {

namespace Abstract {
class Settings;
} // namespace Abstract

// The parameters of a photon map and of its solver, copied by value into both.
struct PhotonMapConfig {
    // Light paths traced per build; 0 traces until the frame stops.
    std::int32_t emitted = 0;
    // The nearest photons an estimate gathers, at most 1000.
    std::int32_t lookupCount = 0;
    // Photons are also stored at the first hit after a light.
    bool storeDirect = true;
    // The longest path; 0 or below takes "shading.maxRayDepth".
    std::int32_t depth = 0;
    // The density-estimation kernel, a PhotonKernelType.
    std::int32_t filter = 0;
    // One tracing task reports the progress to the logger.
    bool showProgress = true;
    // Stored photons are splatted into the frame buffer while the map is built.
    bool showPrevisualizations = true;
    // The radius shrinks from pass to pass and follows the pixel footprint.
    bool progressive = false;
    // The first progressive radius, in pixel footprints.
    float initialRadius = 0.f;
    // The progressive radius reduction factor.
    float alpha = 0.f;

    // The configuration of "gi.photons.emitted", "gi.photons.lookupCount", "gi.photons.storeDirect",
    // "gi.photons.depth", "gi.photons.filter" and "system.showPrevisualizations", read in that order.
    static PhotonMapConfig fromSettings(Abstract::Settings const& settings);
};

} // namespace Tessra

#pragma once

namespace Tessra {

// How an environment light builds its sampler and bounds its radiance.
enum class EnviroSamplerKind {
    // One constant colour: no bitmap, no irradiance estimate.
    Uniform,
    // A sampler built from the environment bitmap, with the irradiance estimate.
    Map,
    // The sun's disc: no bitmap, no portals, bounds from the cone.
    Sun,
};

} // namespace Tessra

#pragma once

#include "base/common/Flags.h"

#include <cstdint>

namespace Tessra {

// Option bits of the native material's BSDF.
enum class BsdfFlags : std::uint32_t {
    // The GGX lobe weighs by the Fresnel factor of each microfacet instead of the macro factor.
    MicrofacetFresnel = 1,
    // Ashikhmin and GGX reflection lobes get a fitted energy-compensation factor.
    EnergyCompensation = 2,
    // Energy is conserved per channel and translucency is judged by its colour alone.
    PerChannelConservation = 4,
};

} // namespace Tessra

#pragma once

#include <cstdint>

namespace Tessra {

// Which lobes of a shaded context a path continues through; a Flags set.
enum class TraceBsdfComponent : std::uint32_t {
    // The delta (perfectly specular) lobes.
    DELTA = 1,
    // The scattering (non-delta) lobes.
    SCATTER = 2,
};

} // namespace Tessra

#pragma once

#include <cstdint>

namespace Tessra {

// What a shading point is.
enum class HitType : std::int32_t {
    // The ray hit a primitive.
    SURFACE = 38,
    // A scattering point inside a medium: a material but no primitive.
    VOLUME = 45,
    // Nothing was hit, or the point is evaluated for the environment.
    ENVIRONMENT = 93,
};

} // namespace Tessra

#pragma once

#include <cstdint>

namespace Tessra {

// The kind of a ray. It selects the material slot of a hit's material set and the input of a
// ray-switcher map; camera rays are DIRECT.
enum class RayType : std::int32_t {
    BASE = 0,
    REFLECT = 1,
    REFRACT = 2,
    DIRECT = 3,
};

inline constexpr int RAY_TYPE_COUNT = 4;

} // namespace Tessra

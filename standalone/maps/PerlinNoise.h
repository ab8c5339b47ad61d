#pragma once

#include "base/math/Float4.h"
#include "renderer/structs/Pos.h"

#include <array>
#include <cstdint>

namespace Tessra {

// The permutation of improved gradient noise, repeated once so that an entry plus a lattice byte
// plus one never needs wrapping.
extern std::array<std::int32_t, 512> const PERLIN_PERMUTATION;

// The twelve cube-edge gradients (x, y, z, 0).
extern std::array<Float4, 12> const PERLIN_GRADIENTS;

// Improved gradient noise at the point: 0 at every lattice point, continuous everywhere.
float perlinNoise(Pos const& point);

} // namespace Tessra

#pragma once

#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"
#include "renderer/structs/WideRGB.h"

namespace Tessra {

// Surfaces of no larger non-delta mean albedo keep no photon and get no photon estimate.
inline constexpr float PHOTON_MIN_ALBEDO = 1e-6f;

// One photon of a photon map: four 16-byte lanes, copied as a whole, on one cache line of its own
// (an estimate reads every lane of the photons it gathers).
struct alignas(64) Particle {
    // The direction of travel of the ray that reached the hit; lane 3 holds the hit's ray depth as
    // the bits of a 32-bit integer.
    Dir direction;
    // The shading normal at the hit; lane 3 holds lane 3 of the hit position.
    Dir normal;
    // The path's power on arrival.
    WideRGB power;
    // The hit position, all four lanes as the hit context held them.
    Pos position;
};

static_assert(sizeof(Particle) == 64);

} // namespace Tessra

#pragma once

#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"
#include "renderer/structs/WideRGB.h"

#include <cstdint>

namespace Tessra {

// How a sub-path left a vertex of the VCM engine.
enum class VcmScatter : std::uint32_t {
    DELTA,
    NON_DELTA,
};

// What the VCM engine's weights need of one sub-path vertex besides its shading context: the step
// that left it and the three partial sums of the balance heuristic (connection and merging).
struct VcmVertex {
    // The throughput factor of the step that leaves the vertex: the step's weight over the
    // survival probability of its roulette.
    WideRGB stepFactor{0.f};
    // The density of the direction sampled here per unit solid angle (1 for delta lobes), times
    // the survival probability.
    float forwardPdf = 0.f;
    // The probability of choosing the non-delta lobes: b / (a + b) of the BSDF metrics.
    float nonDeltaProb = 0.f;
    // max(the two roulette bounds, a + b) of the BSDF metrics.
    float albedoBound = 0.f;
    // The merging normalisation: light paths per batch x pi x (merging radius in world units)^2;
    // 0 in the modes that do not merge.
    float eta = 0.f;
    float dVCM = 0.f;
    float dVC = 0.f;
    float dVM = 0.f;
    // The part of dVM that weighs connections and emission hits against merging, which scales
    // with 1 / eta; the rest weighs merging at other vertices.
    float dVMConnections = 0.f;
    VcmScatter scatter = VcmScatter::NON_DELTA;
};

// A light sub-path vertex kept for merging: four SIMD words, the partial sums and the segment
// length in their fourth lanes.
struct alignas(16) VcmPhoton {
    // The light sub-path's throughput on arrival; dVCM in w.
    WideRGB throughput{0.f};
    // The direction of the ray that reached the vertex; dVC in w.
    Dir direction;
    // Where the vertex lies; dVM in w.
    Pos position;
    // The shading normal; the length of the arriving ray segment in w.
    Dir normal;
};

// Where a PointKdTree finds a VcmPhoton: its position with the fourth lane (dVM) cleared, since
// the tree's boxes span all four lanes.
struct Kd3PositionFunctionTraits {
    static Pos position(VcmPhoton const& photon) noexcept {
        return Pos(photon.position.x, photon.position.y, photon.position.z);
    }
};

} // namespace Tessra

#pragma once

#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"
#include "renderer/structs/WideRGB.h"

#include <cstdint>

namespace Tessra {

class ShadeContext;

// How a sub-path left a vertex of the VCM engine.
enum class VcmScatter : std::uint32_t {
    DELTA,
    NON_DELTA,
};

// What the VCM engine's weights need of one sub-path vertex besides its shading context: the step
// that left it and the three partial sums of the balance heuristic (connection and merging).
//
// The sums of vertex j follow from those of its predecessor p, which the sub-path left along
// direction d and reached j after a segment of length t_j. With cos_p = |n_p . d|, cos_j =
// |n_j . d| and s_j = 1 / t_j^2 (cos_j = s_j = 1 where j has no surface):
//   A_j = forwardPdf_p cos_j s_j      the area density of reaching j from p,
//   G_j = cos_p s_j / A_j,
//   r_p = reverseDensity at p         the density of sampling p's own arrival back from d,
//   e_j = eta_p / eta_j               (1 where either is 0),
//   m_j = dVCM_p / eta_j              in full VCM ("gi.vcm.mode" 5) with eta_j > 0, else 0.
// Vertex 0 takes its start values from the light's or the camera's densities (VcmSubPaths.cpp);
// a delta step from p keeps only the terms carried along it.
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
    // dVCM_j = 1 / A_j; 0 after a delta step.
    float dVCM = 0.f;
    // dVC_j = G_j (dVC_p r_p + dVCM_p + eta_p); after a delta step G_j dVC_p r_p.
    float dVC = 0.f;
    // dVM_j = G_j (e_j (dVM_p r_p + 1) + m_j); after a delta step G_j dVM_p r_p e_j.
    float dVM = 0.f;
    // The part of dVM that weighs connections and emission hits against merging, which scales
    // with 1 / eta: G_j (e_j dVMConnections_p r_p + m_j); after a delta step
    // G_j dVMConnections_p r_p e_j. The rest of dVM weighs merging at other vertices.
    float dVMConnections = 0.f;
    VcmScatter scatter = VcmScatter::NON_DELTA;

    // This vertex's sums from those of its predecessor `previous` (formulas above): `from` is the
    // predecessor's context, `at` this vertex's; `fullVcm` enables m_j.
    void continueSums(VcmVertex const& previous, ShadeContext const& from, ShadeContext const& at, bool fullVcm);
};

// The survival factor of a BSDF evaluation at a vertex, the roulette's probability as the tracer
// would have played it for that step: min(1, max(albedoBound, max channel of F / nonDeltaProb
// over f)), for the BSDF value F with direction density f.
float survival(VcmVertex const& vertex, WideRGB const& F, float f) noexcept;

// r: the density with which vertex x, left towards `outgoing`, would have sampled the direction
// back to its predecessor, times the roulette's survival; forwardPdf where x left by a delta lobe.
float reverseDensity(ShadeContext const& x, VcmVertex const& vertex, Dir const& outgoing);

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

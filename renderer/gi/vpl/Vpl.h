#pragma once

#include "renderer/shadingContext/BsdfContext.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"
#include "renderer/structs/WideRGB.h"

#include <cstdint>
#include <cstring>

namespace Tessra {

namespace Abstract {
class Bsdf;
} // namespace Abstract

// One virtual point light: a surface point that a light path reached, with what is needed to
// evaluate the surface's BSDF there again for any pair of directions. The BSDF state is kept
// without its lobe slots, which a whole BsdfContext holds for the most lobes any material has:
// the lobes the state uses lie in a separate array from `firstLobe` on.
struct alignas(16) Vpl {
    // The surface point (lane 3 as the context had it).
    Pos position;
    // Towards where the light came from: the reversed direction of the ray that reached the point.
    Dir incoming;
    // The shading normal (kept, not read by the gather).
    Dir normal;
    // The path's throughput on arrival, before the point's own BSDF.
    WideRGB power;
    // The BSDF state but its lobes.
    WideRGB diffuse;
    WideRGB translucency;
    WideRGB reflect;
    WideRGB refract;
    Dir geometryNormal;
    Dir shadingNormal;
    float deltaMean = 0.f;
    float scatterMean = 0.f;
    float deltaMax = 0.f;
    float scatterMax = 0.f;
    float roughAlbedo = 0.f;
    std::int32_t firstLobe = 0;
    std::int32_t lobeCount = 0;
    // The BSDF of the surface's material; not owned, valid for the frame.
    Abstract::Bsdf const* bsdf = nullptr;

    // Keeps the context's BSDF state but its lobes, which the caller stores from firstLobe on.
    void keepState(BsdfContext const& state) noexcept {
        diffuse = state.diffuse;
        translucency = state.translucency;
        reflect = state.reflect;
        refract = state.refract;
        geometryNormal = state.geometryNormal;
        shadingNormal = state.shadingNormal;
        deltaMean = state.deltaMean;
        scatterMean = state.scatterMean;
        deltaMax = state.deltaMax;
        scatterMax = state.scatterMax;
        roughAlbedo = state.roughAlbedo;
        lobeCount = state.lobeCount;
    }

    // Rebuilds the BSDF state, its lobes taken from `lobes[firstLobe...]`.
    void restoreState(BsdfContext::LobeSlot const* const lobes, BsdfContext& state) const noexcept {
        std::memcpy(static_cast<void*>(state.lobes), static_cast<void const*>(lobes + firstLobe),
                    std::size_t(lobeCount) * sizeof(BsdfContext::LobeSlot));
        state.lobeCount = lobeCount;
        state.diffuse = diffuse;
        state.translucency = translucency;
        state.reflect = reflect;
        state.refract = refract;
        state.deltaMean = deltaMean;
        state.scatterMean = scatterMean;
        state.deltaMax = deltaMax;
        state.scatterMax = scatterMax;
        state.roughAlbedo = roughAlbedo;
        state.metricsValid = true;
        state.geometryNormal = geometryNormal;
        state.shadingNormal = shadingNormal;
    }
};

} // namespace Tessra

#pragma once

#include "renderer/shadingContext/BsdfLobeBase.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/WideRGB.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

namespace Tessra {

// The BSDF metrics of one hit, kept inline in its shading context. The hit material's BSDF fills
// it once per hit; the queries then read only this record. Plain data: tracers copy it bytewise
// (the lobe slots included) and query the copy later.
struct BsdfContext {
    static constexpr int MAX_LOBES = 10;

    // One lobe record stored in place.
    struct alignas(BsdfLobeBase) LobeSlot {
        std::byte bytes[sizeof(BsdfLobeBase)];
    };

    // Builds a lobe of class L in the next free slot and returns it; the caller has checked that
    // lobeCount < MAX_LOBES.
    template <typename L>
    L& addLobe() noexcept {
        static_assert(std::is_base_of_v<BsdfLobeBase, L> && sizeof(L) == sizeof(BsdfLobeBase) &&
                      alignof(L) == alignof(BsdfLobeBase) && std::is_trivially_destructible_v<L>);
        return *::new (static_cast<void*>(lobes[lobeCount++].bytes)) L();
    }

    // Copies a lobe record of any class into the next free slot; lobeCount < MAX_LOBES.
    BsdfLobeBase& appendCopy(BsdfLobeBase const& lobe) noexcept {
        LobeSlot& slot = lobes[lobeCount++];
        std::memcpy(slot.bytes, static_cast<void const*>(&lobe), sizeof(LobeSlot));
        return slotLobe(slot);
    }

    BsdfLobeBase const& lobe(int const index) const noexcept {
        return *std::launder(reinterpret_cast<BsdfLobeBase const*>(lobes[index].bytes));
    }

    BsdfLobeBase& lobe(int const index) noexcept { return slotLobe(lobes[index]); }

    bool hasRoom() const noexcept { return lobeCount < MAX_LOBES; }

    LobeSlot lobes[MAX_LOBES];
    int lobeCount = 0;
    WideRGB diffuse;
    WideRGB translucency;
    WideRGB reflect;
    WideRGB refract;
    float deltaMean = 0.f;
    float scatterMean = 0.f;
    float deltaMax = 0.f;
    float scatterMax = 0.f;
    float roughAlbedo = 0.f;
    // Set by the caller once the BSDF's getMetrics has run for the current hit.
    bool metricsValid = false;
    // Copied in by the caller after getMetrics.
    Dir geometryNormal;
    Dir shadingNormal;

private:
    static BsdfLobeBase& slotLobe(LobeSlot& slot) noexcept {
        return *std::launder(reinterpret_cast<BsdfLobeBase*>(slot.bytes));
    }
};

} // namespace Tessra

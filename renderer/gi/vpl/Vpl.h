#pragma once

#include "renderer/shadingContext/BsdfContext.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"
#include "renderer/structs/WideRGB.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Tessra {

namespace Abstract {
class Bsdf;
} // namespace Abstract

static_assert(std::is_trivially_copyable_v<BsdfContext> && std::is_standard_layout_v<BsdfContext> &&
                  offsetof(BsdfContext, lobes) == 0,
              "a VPL keeps the BSDF state after the lobe slots bytewise");
static_assert(std::is_same_v<decltype(BsdfContext::lobeCount), int>, "a VPL reads the lobe count back as an int");

// Surfaces of no larger roughness-weighted albedo keep no VPL and gather no VPL light.
inline constexpr float VPL_MIN_ROUGH_ALBEDO = 0.000001f;

// One virtual point light: a surface point that a light path reached, with what is needed to
// evaluate the surface's BSDF there again for any pair of directions. The BSDF state is kept
// without its lobe slots, which a whole BsdfContext holds for the most lobes any material has:
// the record's fields from `lobeCount` on are kept as they lie, and the lobes the state uses lie
// in a separate array from `firstLobe` on.
struct alignas(16) Vpl {
    // The part of BsdfContext kept: every field after the lobe slots.
    static constexpr std::size_t STATE_OFFSET = offsetof(BsdfContext, lobeCount);
    static constexpr std::size_t STATE_BYTES = sizeof(BsdfContext) - STATE_OFFSET;

    // The surface point (lane 3 as the context had it).
    Pos position;
    // Towards where the light came from: the reversed direction of the ray that reached the point.
    Dir incoming;
    // The shading normal (kept, not read by the gather).
    Dir normal;
    // The path's throughput on arrival, before the point's own BSDF.
    WideRGB power;
    std::int32_t firstLobe = 0;
    // The BSDF of the surface's material; not owned, valid for the frame.
    Abstract::Bsdf const* bsdf = nullptr;

    // Keeps the context's BSDF state but its lobes, which the caller stores from firstLobe on.
    void keepState(BsdfContext const& state) noexcept {
        std::memcpy(mState, reinterpret_cast<std::byte const*>(&state) + STATE_OFFSET, STATE_BYTES);
    }

    // Rebuilds the BSDF state, its lobes taken from `lobes[firstLobe...]`.
    void restoreState(BsdfContext::LobeSlot const* const lobes, BsdfContext& state) const noexcept {
        std::memcpy(reinterpret_cast<std::byte*>(&state) + STATE_OFFSET, mState, STATE_BYTES);
        // A point without lobes has none stored: `lobes` may then be null.
        if (state.lobeCount > 0) {
            std::memcpy(static_cast<void*>(state.lobes), static_cast<void const*>(lobes + firstLobe),
                        std::size_t(state.lobeCount) * sizeof(BsdfContext::LobeSlot));
        }
        state.metricsValid = true;
    }

    // The number of lobes the kept state uses: the first field kept.
    int lobeCount() const noexcept {
        int count = 0;
        std::memcpy(&count, mState, sizeof(count));
        return count;
    }

private:
    alignas(16) std::byte mState[STATE_BYTES];
};

} // namespace Tessra

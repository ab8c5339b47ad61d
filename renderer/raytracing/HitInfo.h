#pragma once

#include "renderer/raytracing/IntersectAllData.h"
#include "renderer/shadingContext/HitGeometry.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/WideRGB.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace Tessra {

class GeometryGroup;
class SceneInstance;
class ShadeContext;

namespace Abstract {
class Material;
class Primitive;
} // namespace Abstract

// The material of a recorded hit whose material is not resolved yet (an opaque hit in a hit list);
// a value with every bit set that no material has.
inline Abstract::Material* const INVALID_MTL = reinterpret_cast<Abstract::Material*>(~std::uintptr_t(0));

// One hit of a hit list: a copy of the hit block of a shading context.
struct HitInfo {
    Abstract::Primitive const* primitive = nullptr;
    Abstract::Material* material = nullptr;
    GeometryGroup const* group = nullptr;
    SceneInstance const* instance = nullptr;
    // 1 minus the opacity at the hit; written when the hit is finalised.
    WideRGB transparency;
    // The world shading normal before perturbation and correction.
    Dir baseShadingNormal;
    // Object space until finalised, world space afterwards; the distance in the position's lane 3.
    HitGeometry geometry;

    float distance() const noexcept { return geometry.distance(); }

    // By hit distance only.
    friend bool operator<(HitInfo const& a, HitInfo const& b) noexcept { return a.distance() < b.distance(); }

    // The hit block of the context.
    static HitInfo fromContext(ShadeContext const& context) noexcept;
    // Writes this hit into the context's hit block.
    void toContext(ShadeContext& context) const noexcept;
};

// Room for a hit list of IntersectAllData::HIT_LIST_CAPACITY entries, left uninitialised: every
// traced ray makes one, and the traversal writes each entry it lists before anything reads it.
class HitListBuffer {
public:
    HitInfo* data() noexcept { return std::launder(reinterpret_cast<HitInfo*>(mBytes)); }

private:
    static_assert(std::is_trivially_copyable_v<HitInfo> && std::is_trivially_destructible_v<HitInfo>);

    alignas(HitInfo) std::byte mBytes[sizeof(HitInfo) * IntersectAllData::HIT_LIST_CAPACITY];
};

} // namespace Tessra

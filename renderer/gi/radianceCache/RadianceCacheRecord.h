#pragma once

#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"
#include "renderer/structs/WideRGB.h"

#include <cstddef>
#include <type_traits>

namespace Tessra {

// The light leaving one point of the scene, split into the four BSDF components of a shading
// result. Each component colour is the shaded light divided by the point's albedo of that
// component (floored at 5/51), so that a lookup multiplies it back by the albedo of the point that
// asks. Plain bytes: records are copied, saved and loaded as they lie in memory (little-endian).
struct alignas(16) RadianceCacheRecord {
    static constexpr int COMPONENT_COUNT = 4;

    // The direction back along the ray that reached the point; lane 3: the transparency of the
    // point's shading result.
    Dir viewDirection;
    // The shading normal; lane 3: the mean roughness of the point's BSDF in [0, 1].
    Dir normal;
    WideRGB direct[COMPONENT_COUNT];
    WideRGB indirect[COMPONENT_COUNT];
    // The point; lane 3: the distance the ray that reached it travelled.
    Pos position;

    float transparency() const noexcept { return viewDirection.w; }
    float meanRoughness() const noexcept { return normal.w; }
    float hitDistance() const noexcept { return position.w; }
};

static_assert(sizeof(RadianceCacheRecord) == 176 && alignof(RadianceCacheRecord) == 16);
static_assert(offsetof(RadianceCacheRecord, viewDirection) == 0 && offsetof(RadianceCacheRecord, viewDirection.w) == 12);
static_assert(offsetof(RadianceCacheRecord, normal) == 16 && offsetof(RadianceCacheRecord, normal.w) == 28);
static_assert(offsetof(RadianceCacheRecord, direct) == 32 && offsetof(RadianceCacheRecord, indirect) == 96);
static_assert(offsetof(RadianceCacheRecord, position) == 160 && offsetof(RadianceCacheRecord, position.w) == 172);
static_assert(std::is_trivially_copyable_v<RadianceCacheRecord>);

} // namespace Tessra

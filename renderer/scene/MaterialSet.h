#pragma once

#include "base/common/SharedPtr.h"
#include "base/common/StaticArray.h"
#include "renderer/api/IMaterialSet.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/structs/RayType.h"

namespace Tessra {

// An instance's materials for one material id, by ray type; an empty slot gives rays of that
// type no material.
struct MaterialSet {
    MaterialSet() = default;
    // Each slot takes the host's material of that ray type, or of slot 0 when that is null, if it
    // is one of the core's materials and the ray type is visible.
    explicit MaterialSet(IMaterialSet const& set);

    Abstract::Material* get(RayType const rayType) const { return materials[int(rayType)].get(); }

    StaticArray<SharedPtr<Abstract::Material>, RAY_TYPE_COUNT> materials;
};

} // namespace Tessra

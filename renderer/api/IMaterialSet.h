#pragma once

#include "base/common/SharedPtr.h"
#include "base/common/StaticArray.h"
#include "renderer/api/IMaterial.h"

namespace Tessra {

// The materials a host gives an instance for one material id, by ray type: slot 0 is the material
// itself, slots 1 to 3 override it for reflected, refracted and direct rays (null: use slot 0).
// A visible flag that is false leaves that ray type without a material.
struct IMaterialSet {
    StaticArray<SharedPtr<IMaterial>, 4> materials;
    StaticArray<bool, 4> visible{true, true, true, true};
};

} // namespace Tessra

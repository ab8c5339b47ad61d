/*
 * Resolves materials by ray type; a slot's own visibility flag decides even when slot 0's material
 * stands in.
 */
#include "renderer/scene/MaterialSet.h"

namespace Tessra {

MaterialSet::MaterialSet(IMaterialSet const& set) {
    for (int k = 0; k < RAY_TYPE_COUNT; ++k) {
        SharedPtr<IMaterial> const& chosen = set.materials[k] ? set.materials[k] : set.materials[0];
        if (set.visible[k]) {
            materials[k] = dynamicPointerCast<Abstract::Material>(chosen);
        }
    }
}

} // namespace Tessra

#pragma once

#include "base/common/SharedPtr.h"
#include "base/common/Stack.h"
#include "renderer/api/IMaterial.h"
#include "renderer/scene/materialModel/ColorOrMap.h"

namespace Tessra {

// The description of a layered material: layers of materials over a base, each covering what lies
// beneath by its amount.
struct LayeredMtlData {
    struct Layer {
        SharedPtr<IMaterial> material;
        // A weight in [0, 1].
        ColorOrMap amount;
    };

    SharedPtr<IMaterial> base;
    // From bottom to top.
    Stack<Layer> layers;

    SharedPtr<IMaterial> createMaterial() const;
};

} // namespace Tessra

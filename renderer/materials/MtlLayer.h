#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/scene/materialModel/ColorOrMap.h"

namespace Tessra {

// One entry of a layered material's stack: a material and how much of what lies beneath it
// covers (a weight in [0, 1]).
struct MtlLayer {
    SharedPtr<Abstract::Material> material;
    ColorOrMap amount;
};

} // namespace Tessra

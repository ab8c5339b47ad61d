#pragma once

#include "base/common/StaticArray.h"
#include "renderer/structs/WideRGB.h"

namespace Tessra {

// The four components of a BSDF value.
struct BsdfComponents {
    StaticArray<WideRGB, 4> components;
};

} // namespace Tessra

#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/scene/materials/maps/Map.h"
#include "renderer/structs/WideRGB.h"

namespace Tessra {

// A constant colour in the working space or a shared map. Copies share the map. The default is
// the constant black without a map.
struct ColorOrMap {
    SharedPtr<Abstract::Map> map;
    WideRGB color;
};

} // namespace Tessra

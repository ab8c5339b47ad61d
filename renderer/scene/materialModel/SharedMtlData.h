#pragma once

#include "base/string/String.h"
#include "renderer/scene/materialModel/ColorOrMap.h"

namespace Tessra {

// What every material description shares. Copies share the maps.
struct SharedMtlData {
    // Make an environment portal.
    bool portal = false;
    bool countsAsSurface = true;
    ColorOrMap opacity{Rgb(1.f)};
    String name{"Material"};
    int gBufferId = 0;
};

} // namespace Tessra

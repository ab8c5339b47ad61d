#pragma once

#include "base/common/StaticArray.h"
#include "base/string/String.h"
#include "renderer/scene/materials/maps/Map.h"
#include "renderer/structs/RayType.h"

namespace Tessra {

// A map that hands each ray type its own input map.
class RaySwitcherMap : public Abstract::Map {
public:
    // The names of the four slots by ray type: "base", "reflect", "refract", "direct".
    static StaticArray<String, RAY_TYPE_COUNT> const SLOT_NAMES;
};

} // namespace Tessra

#pragma once

#include "base/string/String.h"

namespace Tessra {

// The names of the light components by component index: the four shading components of the shade
// result, then opacity and volumetric. Scene files and the component render elements address
// components by these words.
inline constexpr int COMPONENT_NAME_COUNT = 6;
inline const String COMPONENT_NAMES[COMPONENT_NAME_COUNT] = {String("diffuse"), String("translucency"),
                                                             String("reflect"), String("refract"),
                                                             String("opacity"), String("volumetric")};

} // namespace Tessra

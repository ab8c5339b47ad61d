#pragma once

#include <string>

namespace Tessra::SceneGenerator {

// The photometric profile of the scene's ceiling panel (LM-63-1995 text): a wide downlight,
// rotationally symmetric, brightest straight down and falling off towards the horizontal.
std::string panelIesProfile();

} // namespace Tessra::SceneGenerator

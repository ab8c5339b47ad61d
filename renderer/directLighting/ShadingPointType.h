#pragma once

#include "renderer/lights/ShadingPtType.h"

namespace Tessra {

class ShadeContext;

// The kind of point the context describes as light sampling sees it: a surface that also receives
// light from behind when its material transmits (evaluated translucency or refraction above 0),
// a surface lit from the front only otherwise, a medium point without a normal when the context
// has a material but no primitive. A context with neither raises the STOP exception.
ShadingPtType shadingPtTypeOf(ShadeContext const& context);

} // namespace Tessra

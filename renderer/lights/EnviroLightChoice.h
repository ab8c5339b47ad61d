#pragma once

#include "base/common/AutoPtr.h"

#include <span>

namespace Tessra {

struct EnviroParts;
struct PortalTriangle;

namespace Abstract {
class EnviroLight;
}

// The environment light of the frame's scene background: the uniform light when the background
// has no map, or when its map is a ray-switcher map whose base input has none; otherwise the light
// with the sampler that "lights.enviroSolver" names (EnviroLightType; any other value is refused
// with the STOP exception). `portals` are the direct-lighting core's portal triangles, which must
// outlive the light.
AutoPtr<Abstract::EnviroLight> makeEnviroLight(EnviroParts const& parts, std::span<PortalTriangle* const> portals = {});

} // namespace Tessra

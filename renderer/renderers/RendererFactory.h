#pragma once

#include "base/common/AutoPtr.h"

namespace Tessra {

struct EngineParts;

namespace Abstract {
class Renderer;
}

// The frame's render engine over the frame's parts, of the kind their settings'
// "shading.renderEngine" names (RenderEngineType); any other value is refused with the STOP
// exception.
AutoPtr<Abstract::Renderer> makeRenderer(EngineParts const& parts);

} // namespace Tessra

#pragma once

#include "base/common/AutoPtr.h"

namespace Tessra {

struct FrameView;

namespace Abstract {
class Renderer;
}

// The frame's render engine, of the kind "shading.renderEngine" names (RenderEngineType); any
// other value is refused with the STOP exception.
AutoPtr<Abstract::Renderer> makeRenderer(FrameView* frame);

} // namespace Tessra

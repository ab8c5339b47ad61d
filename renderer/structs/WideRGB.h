#pragma once

#include "renderer/structs/ColorTriple.h"

namespace Tessra {

// A linear colour in the wide working gamut of the renderer.
struct WideRGB : ColorTriple<WideRGB> {
    using ColorTriple::ColorTriple;
};

static_assert(sizeof(WideRGB) == 16 && alignof(WideRGB) == 16);

} // namespace Tessra

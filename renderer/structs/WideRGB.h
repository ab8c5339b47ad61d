#pragma once

#include "renderer/structs/ColorTriple.h"

namespace Tessra {

// A linear colour in the wide working gamut of the renderer.
struct WideRGB : ColorTriple<WideRGB> {
    using ColorTriple::ColorTriple;
};

static_assert(sizeof(WideRGB) == 16 && alignof(WideRGB) == 16);

// Whether some channel carries light; a channel that is not a number carries none.
inline bool anyPositive(WideRGB const& color) noexcept {
    return color.r > 0.f || color.g > 0.f || color.b > 0.f;
}

} // namespace Tessra

#pragma once

#include "renderer/structs/ColorTriple.h"

namespace Tessra {

// A linear colour in the RGB primaries of the host.
struct Rgb : ColorTriple<Rgb> {
    using ColorTriple::ColorTriple;
};

static_assert(sizeof(Rgb) == 16 && alignof(Rgb) == 16);

} // namespace Tessra

#pragma once

#include "renderer/structs/Rgb.h"

namespace Tessra {

// What the three-strength filter delivers per pixel: for each of STRENGTHS filter strengths, weakest
// first, the filtered colour and the estimated derivative of that colour with respect to the pixel's
// own noisy value, per channel.
template <int STRENGTHS>
struct MultiWeight {
    struct Entry {
        Rgb colour;
        Rgb derivative;
    };

    // All colours and derivatives zero.
    MultiWeight() noexcept = default;

    Entry entries[STRENGTHS];
};

static_assert(sizeof(MultiWeight<3>) == 96, "three colours and three derivatives, nothing else");

} // namespace Tessra

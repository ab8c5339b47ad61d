#pragma once

#include "renderer/structs/WideRGB.h"

namespace Tessra {

// A colour weight or importance with the same value in all four components.
inline WideRGB uniformWeight(float const value) noexcept {
    WideRGB weight(value);
    weight.w = value;
    return weight;
}

// The weight of an ordinary camera ray.
inline WideRGB unitWeight() noexcept {
    return uniformWeight(1.f);
}

} // namespace Tessra

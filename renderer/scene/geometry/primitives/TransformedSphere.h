#pragma once

#include "renderer/scene/geometry/primitives/TransformedPrimitive.h"
#include "renderer/structs/AnimatedType.h"
#include "renderer/structs/Pos.h"

namespace Tessra {

// The world-space sphere of one instance, for a sphere light: a centre and a radius, static or
// sampled over the shutter interval.
class TransformedSphere : public Abstract::TransformedPrimitive {
public:
    TransformedSphere(const AnimatedType<Pos>& center, const AnimatedType<float>& radius)
        : center(center), radius(radius) {}

    AnimatedType<Pos> center;
    AnimatedType<float> radius;
};

} // namespace Tessra

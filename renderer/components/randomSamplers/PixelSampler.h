#pragma once

#include "base/common/Object.h"
#include "base/math/Vector2.h"

#include <cstdint>

namespace Tessra {

// A random dimension of a pixel's sample sequence.
enum class RandomId : std::int32_t {};

namespace Abstract {

// The random source of one pixel or traced path.
class PixelSampler : public Polymorphic {
public:
    // Writes count numbers in [0, 1) of the dimension.
    virtual void getR1(RandomId id, int count, float* out) = 0;
    // Writes count pairs in [0, 1)^2 of the dimension.
    virtual void getR2(RandomId id, int count, Vector2* out) = 0;
};

} // namespace Abstract
} // namespace Tessra

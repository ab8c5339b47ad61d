/*
 * Packs a float into 16 bits and back through Imath's half type; 1/3 returns as about 0.33325.
 */
#include "renderer/scene/displacement/DisplacementMesh.h"

#include <Imath/half.h>

namespace Tessra::Displacement {

std::uint16_t toHalfBits(const float value) noexcept {
    return Imath::half(value).bits();
}

float fromHalfBits(const std::uint16_t bits) noexcept {
    Imath::half value;
    value.setBits(bits);
    return float(value);
}

} // namespace Tessra::Displacement

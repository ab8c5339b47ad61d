#pragma once

#include <bit>
#include <cstdint>

namespace Tessra {

// The start value of a float that a map element must set: a signalling NaN, which an element with
// an empty value leaves in place.
inline float const UNSET_FLOAT = std::bit_cast<float>(std::uint32_t{0x7FA00000u});

} // namespace Tessra

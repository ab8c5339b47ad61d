#pragma once

#include <cstdint>

// The bits of a light's flag byte, copied beside every sample it writes; a consumer tests each bit
// on its own.
namespace Tessra {

// Added without the multiple-importance weight that other light samples get.
inline constexpr std::uint8_t LIGHT_SHADOWCATCHER_ILLUMINATOR = 0x04;
// The sample position stands for a direction: the shadow ray towards it is unbounded.
inline constexpr std::uint8_t LIGHT_AT_INFINITY = 0x08;
// Drawn from the environment while portals exist; the pdf is completed after the shadow ray.
inline constexpr std::uint8_t LIGHT_OUTSIDE_PORTALS = 0x10;
// The reflection lobe of the receiving BSDF ignores the sample.
inline constexpr std::uint8_t LIGHT_NOT_IN_REFLECTIONS = 0x40;
// The refraction lobe of the receiving BSDF ignores the sample.
inline constexpr std::uint8_t LIGHT_NOT_IN_REFRACTIONS = 0x80;

} // namespace Tessra

/*
 * Defines the built-in feature tunings of the three guides; allLanes is not constexpr, so they may
 * be filled only during start-up, and static initialisers in other source files must not read
 * them.
 */
#include "renderer/denoising/NlmSettings.h"

#include <bit>
#include <cstdint>

namespace Tessra {

namespace {

Rgb allLanes(float const value) noexcept {
    Rgb result(value);
    // Set explicitly, so that four-lane arithmetic reads the value here too, whatever the
    // constructor leaves in w.
    result.w = value;
    return result;
}

} // namespace

// 1 / 0.6^2 in single precision.
FeatureSettings<Rgb> const NlmSettings::Features::visibleNormals{allLanes(2.7777777f), allLanes(0.002f), allLanes(1.f),
                                                                 "visibleNormals", true};
// 1 / 0.1^2 in single precision, one unit below 100.
FeatureSettings<Rgb> const NlmSettings::Features::visibleDiffuse{
    allLanes(std::bit_cast<float>(std::uint32_t(0x42C7FFFFu))), allLanes(0.0001f), allLanes(1.f), "visibleDiffuse",
    true};
// 1 / 0.3^2 in single precision.
FeatureSettings<Rgb> const NlmSettings::Features::hybrid{allLanes(11.111111f), allLanes(0.002f), allLanes(1.f),
                                                         "hybrid", true};

} // namespace Tessra

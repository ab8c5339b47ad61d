#pragma once

// The ids of the settings that choose and tune adaptive sampling and the denoiser.
namespace Tessra::AdaptivitySettings {

// "adaptivity.interval", int 1-999: passes between two error recomputations.
inline constexpr int INTERVAL = 991;
// "adaptivity.enable", bool: whether the error steers the sampling importance.
inline constexpr int ENABLED = 994;
// "denoise.filterType", int enumeration DenoisingMode: what filters the image after the render.
inline constexpr int FILTER_TYPE = 996;

} // namespace Tessra::AdaptivitySettings

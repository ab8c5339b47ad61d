#pragma once

// The ids of the settings that the shading core reads.
namespace Tessra::ShadingCoreSettings {

// "shading.giToAaRatio", int.
inline constexpr int GI_TO_AA_RATIO = 109;
// "shading.maxRayDepth", int.
inline constexpr int MAX_RAY_DEPTH = 117;
// "lights.samplingMode", int enumeration LightSamplingMode.
inline constexpr int LIGHT_SAMPLING_MODE = 170;
// "shading.exitColor", vec3 in linear RGB.
inline constexpr int EXIT_COLOR = 193;
// "lights.enviroDistance", float.
inline constexpr int ENVIRO_DISTANCE = 802;

} // namespace Tessra::ShadingCoreSettings

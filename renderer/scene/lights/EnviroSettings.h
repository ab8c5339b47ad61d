#pragma once

// The ids of the settings that the environment lights read.
namespace Tessra::EnviroSettings {

// "lights.samplesMult", float.
inline constexpr int SAMPLES_MULT = 108;
// "lights.envResolution", int.
inline constexpr int ENV_RESOLUTION = 114;
// "lights.enviroSolver", int enumeration: 0 fast, 1 precise, 2 fast compensated.
inline constexpr int ENVIRO_SOLVER = 154;
// "lights.enviroSubdivThreshold", float.
inline constexpr int SUBDIV_THRESHOLD = 155;
// "lights.portalSampleFraction", float.
inline constexpr int PORTAL_SAMPLE_FRACTION = 195;

} // namespace Tessra::EnviroSettings

#pragma once

// The ids of the settings that the direct-lighting core and its solvers read.
namespace Tessra::DirectLightingSettings {

// "lights.samplesMult", float.
inline constexpr int SAMPLES_MULT = 108;
// "shading.giToAaRatio", int.
inline constexpr int GI_TO_AA_RATIO = 109;
// "shading.maxRayDepth", int.
inline constexpr int MAX_RAY_DEPTH = 117;
// "lights.solverFracLocal", float.
inline constexpr int SOLVER_FRAC_LOCAL = 187;
// "lights.solverFractGlobal", float.
inline constexpr int SOLVER_FRAC_GLOBAL = 188;
// "lights.solver", int enumeration LightSolverType: 0 Combined, 1 GroupNew, 2 Group, 3 Photon,
// 4 Hierarchical.
inline constexpr int SOLVER = 804;
// "system.sceneExportPath", string.
inline constexpr int SCENE_EXPORT_PATH = 806;

} // namespace Tessra::DirectLightingSettings

#pragma once

// The ids of the settings that the radiance-cache GI solver reads.
namespace Tessra::RadianceCacheSettings {

// "shading.primarySolver", int.
inline constexpr int PRIMARY_SOLVER = 102;
// "shading.giToAaRatio", int.
inline constexpr int GI_TO_AA_RATIO = 109;
// "shading.maxRayDepth", int.
inline constexpr int MAX_RAY_DEPTH = 117;
// "gi.rcache.save", bool.
inline constexpr int SAVE = 313;
// "gi.rcache.precalcMode", int enumeration RadianceCachePrecalcMode.
inline constexpr int PRECALC_MODE = 314;
// "gi.rcache.file", text.
inline constexpr int FILE = 315;
// "gi.radcache.precompDensity", float: millions of precomputation paths.
inline constexpr int PRECOMP_DENSITY = 319;
// "gi.radcache.interpolationCount", int.
inline constexpr int INTERPOLATION_COUNT = 320;
// "gi.radcache.recordQuality", int.
inline constexpr int RECORD_QUALITY = 321;
// "gi.radcache.normalSensitivity", float.
inline constexpr int NORMAL_SENSITIVITY = 322;
// "gi.radcache.dirSensitivity", float.
inline constexpr int DIR_SENSITIVITY = 323;
// "gi.radcache.glossThreshold", float.
inline constexpr int GLOSS_THRESHOLD = 324;
// "gi.radcache.strictness", float.
inline constexpr int STRICTNESS = 325;
// "gi.radcache.msi", float.
inline constexpr int MSI = 326;
// "gi.radcache.correlatePrecomp", bool.
inline constexpr int CORRELATE_PRECOMP = 327;
// "gi.radcache.precision", float.
inline constexpr int PRECISION = 329;
// "system.showPrevisualizations", bool.
inline constexpr int SHOW_PREVISUALIZATIONS = 817;

} // namespace Tessra::RadianceCacheSettings

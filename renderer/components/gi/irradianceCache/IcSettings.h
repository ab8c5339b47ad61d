#pragma once

// The ids of the settings that the irradiance-cache GI solver reads.
namespace Tessra::IcSettings {

// "shading.giToAaRatio", int.
inline constexpr int GI_TO_AA_RATIO = 109;
// "gi.radcache.precompDensity", float: precomputation paths per pixel of the render region.
inline constexpr int PRECOMP_DENSITY = 319;
// "gi.ic.hemisphereSubdiv", int.
inline constexpr int HEMISPHERE_SUBDIV = 500;
// "gi.ic.maxError", float.
inline constexpr int MAX_ERROR = 504;
// "gi.ic.smoothing", float.
inline constexpr int SMOOTHING = 505;
// "gi.ic.colorThreshold", float.
inline constexpr int COLOR_THRESHOLD = 506;
// "gi.ic.recordSpacingMin", float: pixels.
inline constexpr int RECORD_SPACING_MIN = 507;
// "gi.ic.recordSpacingMax", float: pixels.
inline constexpr int RECORD_SPACING_MAX = 508;
// "gi.ic.useRotGrad", bool.
inline constexpr int USE_ROT_GRAD = 509;
// "gi.ic.useTransGrad", bool.
inline constexpr int USE_TRANS_GRAD = 510;
// "gi.ic.interpolationSchema", int enumeration IcInterpolationSchema.
inline constexpr int INTERPOLATION_SCHEMA = 511;
// "gi.ic.pathtracingCorners", bool.
inline constexpr int PATHTRACING_CORNERS = 521;
// "gi.ic.incrementalBuild", bool.
inline constexpr int INCREMENTAL_BUILD = 522;
// "gi.ic.incrementalFilename", text.
inline constexpr int INCREMENTAL_FILENAME = 524;
// "gi.ic.viz", int enumeration IcVizType.
inline constexpr int VIZ = 525;
// "gi.ic.minInterpSamples", int.
inline constexpr int MIN_INTERP_SAMPLES = 526;
// "gi.ic.relaxedInterpolation", bool.
inline constexpr int RELAXED_INTERPOLATION = 527;
// "gi.ic.precompAmount", float.
inline constexpr int PRECOMP_AMOUNT = 528;
// "system.showPrevisualizations", bool.
inline constexpr int SHOW_PREVISUALIZATIONS = 817;
// "system.workingDirectory", text.
inline constexpr int WORKING_DIRECTORY = 822;

} // namespace Tessra::IcSettings

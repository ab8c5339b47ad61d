#pragma once

namespace Tessra::StopText {

// The messages of the core's exceptions for a value that has no case. They are observable contract
// text: hosts show them, logs record them and callers compare them, so every character stays as it
// is, the source names and line numbers in them included, whatever moves in the code that throws them.

// A random sampler type outside `RandomType`.
inline constexpr char const RANDOM_SAMPLER_TYPE[] = "STOP@TessraCore/components/randomSamplers/RandomSamplers(40)";

// The primary GI solver "irradiance cache" with a search structure outside `IcSearchStructure`.
inline constexpr char const PRIMARY_GI_IC_SEARCH_STRUCTURE[] = "STOP@TessraCore/components/gi/GiSolvers(62)";

// A primary GI solver number without a solver.
inline constexpr char const PRIMARY_GI_SOLVER[] = "STOP@TessraCore/components/gi/GiSolvers(65)";

// A secondary GI solver number without a solver.
inline constexpr char const SECONDARY_GI_SOLVER[] = "STOP@TessraCore/components/gi/GiSolvers(86)";

// A radiance-cache lookup or record outcome that the solver does not handle.
inline constexpr char const RADIANCE_CACHE_OUTCOME[] =
    "STOP@TessraCore/components/gi/radianceCache/RadianceCacheGiSolver";

// A render engine type outside `RenderEngineType`.
inline constexpr char const RENDER_ENGINE_TYPE[] = "STOP@TessraCore/components/renderers/AbstractRenderer(195)";

// Scattering asked at a point that is neither on a surface nor in a medium.
inline constexpr char const SCATTER_WITHOUT_POINT[] = "STOP@TessraCore/structs/ShadeContext(447)";

// An emissive primitive kind that no light class handles.
inline constexpr char const LIGHT_PRIMITIVE[] = "STOP@TessraCore/misc/LightFactory(149)";

// A setting of a type that the render report cannot write.
inline constexpr char const REPORT_PROPERTY_TYPE[] = "STOP@TessraCore/core/Core(942)";

// A sidebar page outside `WxVfbTab`.
inline constexpr char const VFB_TAB[] = "STOP@TessraCore/ui/VfbWindow/VfbFrame";
// What the material preview's backdrop checker cannot give: a mono value, a bump, its XML, its name.
inline constexpr char const PREVIEW_CHECKER_MONO[] = "STOP@TessraCore/misc/MaterialPreviewScene(40)";
inline constexpr char const PREVIEW_CHECKER_BUMP[] = "STOP@TessraCore/misc/MaterialPreviewScene(43)";
inline constexpr char const PREVIEW_CHECKER_EXPORT[] = "STOP@TessraCore/misc/MaterialPreviewScene(47)";
inline constexpr char const PREVIEW_CHECKER_NAME[] = "STOP@TessraCore/misc/MaterialPreviewScene(50)";
// An error-window level outside `ErrorWindow::ShowOption` chosen in its combo box.
inline constexpr char const ERROR_WINDOW_SHOW_OPTION[] = "STOP@TessraCore/ui/ErrorWindow/ErrorWindow(276)";

} // namespace Tessra::StopText

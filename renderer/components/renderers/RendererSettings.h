#pragma once

// The ids of the settings that the render engines read.
namespace Tessra::RendererSettings {

// "shading.renderEngine", int enumeration RenderEngineType.
inline constexpr int RENDER_ENGINE = 120;
// "shading.enable", bool.
inline constexpr int SHADING_ENABLED = 814;
// "shading.enableAa", bool.
inline constexpr int ANTIALIASING_ENABLED = 176;
// "shading.disableMotionBlur", bool.
inline constexpr int MOTION_BLUR_DISABLED = 819;
// "shading.fbSampleClamp", float: the largest displayed mean brightness of one sample.
inline constexpr int SAMPLE_CLAMP = 818;
// "shading.firstPassQuality", float.
inline constexpr int FIRST_PASS_QUALITY = 813;
// "shading.giToAaRatio", int.
inline constexpr int GI_TO_AA_RATIO = 109;
// "system.minimizePrecomp", bool.
inline constexpr int MINIMIZE_PRECOMP = 812;
// "progressive.passLimit", int: passes per frame, 0 without a limit.
inline constexpr int PASS_LIMIT = 144;
// "progressive.timeLimit", int milliseconds, 0 without a limit.
inline constexpr int TIME_LIMIT = 136;
// "adaptivity.targetError", float: the average error in percent at which adaptive sampling stops.
inline constexpr int TARGET_ERROR = 995;

} // namespace Tessra::RendererSettings

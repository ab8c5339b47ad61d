#pragma once

namespace Tessra {

struct SolverParts;

// What a render engine checks of the prepared frame before it traces anything.
namespace FrameContents {

// The lights' total flux at or below which a frame counts as unlit: the direct-lighting core's
// floor, which it reports exactly when there is no light.
inline constexpr float NO_LIGHT_FLUX = 1e-6f;

// Whether the frame has any light to start paths from.
bool hasLight(SolverParts const& frame) noexcept;

// Logs the one warning of an engine that renders black for lack of light; `engine` names it.
void warnNoLight(SolverParts const& frame, char const* engine);

// Whether participating media or volume shaders take part in the frame: the scene's global
// medium, a volume shader, or a material of an instance that encloses a medium.
bool hasMedia(SolverParts const& frame);

} // namespace FrameContents
} // namespace Tessra

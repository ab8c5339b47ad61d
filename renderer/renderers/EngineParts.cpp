/*
 * Collects an engine's parts from a frame view; renderElements points into that view, which must
 * outlive the result.
 */
#include "renderer/renderers/EngineParts.h"

#include "renderer/frame/FrameView.h"

namespace Tessra {

EngineParts EngineParts::of(FrameView& frame) {
    EngineParts parts;
    parts.solver = SolverParts::of(frame);
    parts.renderElements = &frame.renderElements;
    parts.specialSampler = frame.specialSampler;
    return parts;
}

} // namespace Tessra

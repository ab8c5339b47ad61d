#pragma once

#include "renderer/frame/FrameView.h"
#include "renderer/raytracing/GeometryFrame.h"

namespace Tessra::Testing {

// The parts of a test's frame that the ray-tracing core reads while it prepares the geometry, as
// the session hands them over; the view's settings and scene must be set.
inline GeometryFrame geometryFrameOf(FrameView& frame) {
    return GeometryFrame{*frame.settings, *frame.scene, frame.runState, frame.logger, frame.stats, frame.scheduler};
}

} // namespace Tessra::Testing

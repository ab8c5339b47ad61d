#pragma once

#include "base/common/Array.h"
#include "base/common/SharedPtr.h"
#include "renderer/shading/SolverParts.h"

namespace Tessra {

struct FrameView;

namespace Abstract {
class PixelSampler;
class RenderElement;
} // namespace Abstract

// What a render engine uses of its frame: the parts that its particle tracers and light-path
// solvers read as well (settings, run state, workers, statistics, logger, the ray-tracing and
// shading cores, camera, lights, random sampler, pre-filter and the frame buffer it adds its
// samples to), the frame's render elements, and the special sampler that shuffles its pixel
// order. The session fills it once per frame (EngineParts::of) and hands it to the engine factory
// (makeRenderer). Every engine adds its samples to the frame buffer, so the frame buffer must be
// set; a null logger is a frame without messages and null render elements a frame without
// elements.
//
// Threading: a plain value of pointers, set before the workers start and read by every worker.
struct EngineParts {
    // The parts of the frame view.
    static EngineParts of(FrameView& frame);

    // With the host's frame buffer, which every engine requires.
    SolverParts solver;
    // One entry per element of the frame buffer, in its order; empty entries are elements the
    // engine does not compute. Null for a frame without elements.
    Array<SharedPtr<Abstract::RenderElement>> const* renderElements = nullptr;
    // The random sampler's special pixel sampler, which shuffles the engines' pixel lists.
    Abstract::PixelSampler* specialSampler = nullptr;
};

} // namespace Tessra

#pragma once

#include "base/common/Array.h"
#include "base/common/Object.h"
#include "base/common/SharedPtr.h"
#include "base/math/Pixel.h"
#include "renderer/colorMapping/ColorMapping.h"
#include "renderer/frame/RunState.h"


namespace Tessra {

class DirectLightingCore;
class FrameBuffer;
class IContextEnvironment;
class RaytracingCore;
class Scene;
class Scheduler;
class ShadingCore;
class Stats;

namespace Abstract {
class Camera;
class ImagePreFilter;
class Logger;
class PixelSampler;
class RandomSampler;
class RenderElement;
class Settings;
} // namespace Abstract

// The frame as a whole: the host's settings, scene, logger, frame buffer and its render elements,
// the core's scheduler and statistics sink, the run state, and the frame's cores, camera, samplers
// and pixel pre-filter. The session (InternalInterface) owns every part and fills this view as it
// builds them, in the order of InternalInterface::onFrame. Components take the typed parts they
// read instead: the session fills them from the view once per frame (EngineParts::of, with its
// SolverParts and ShadingParts; GeometryFrame) and hands them on. Only the direct-lighting core's
// per-frame set-up reads the view itself, and a component test fills the typed parts from a view of
// its own (tests/support/TestFrameView.h).
//
// Threading: the pointers are set on the thread that prepares the frame, before the workers start;
// the run state is the one member written while they run.
struct FrameView : Noncopyable {
    // Written by the core's run-state operations, read by every loop without a lock.
    RunState runState;

    Abstract::Settings* settings = nullptr;
    Scene* scene = nullptr;
    // Null for a view without a host logger.
    Abstract::Logger* logger = nullptr;
    // The host's frame buffer; null for a frame rendered into none.
    FrameBuffer* frameBuffer = nullptr;
    // One entry per element of the frame buffer, in its order; empty where an element is no
    // Abstract::RenderElement.
    Array<SharedPtr<Abstract::RenderElement>> renderElements;
    // Null where the frame runs without the core's workers.
    Scheduler* scheduler = nullptr;
    // The statistics sink every part counts into.
    Stats* stats = nullptr;

    // Ray queries, the scene box and the hit filters.
    RaytracingCore* raytracingCore = nullptr;
    // Traces and shades every ray of a frame; owns the frame's GI solvers.
    ShadingCore* shadingCore = nullptr;
    // Lights, environment and the direct-light solver.
    DirectLightingCore* directLightingCore = nullptr;
    // The environment's radiance that the shading contexts' maps see: the direct-lighting core.
    IContextEnvironment const* environment = nullptr;
    Abstract::Camera* camera = nullptr;
    // The frame's random sampler: the sampler of every pixel.
    Abstract::RandomSampler* randomSampler = nullptr;
    // The random sampler's special pixel sampler.
    Abstract::PixelSampler* specialSampler = nullptr;
    // The frame's pixel pre-filter, which places the camera samples around their pixel.
    Abstract::ImagePreFilter* imagePreFilter = nullptr;

    ColorMapping colorMapping;
    // The frame buffer's image size.
    Pixel imageSize;
};

} // namespace Tessra

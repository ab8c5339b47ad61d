#pragma once

#include "base/common/Array.h"
#include "base/common/AutoPtr.h"
#include "base/common/Object.h"
#include "base/common/SharedPtr.h"
#include "base/math/Pixel.h"
#include "renderer/api/ICore.h"
#include "renderer/frameBuffer/colorMapping/ColorMapping.h"

#include <atomic>
#include <cstdint>

namespace Tessra {

class DirectLightingCore;
class DistributedRender;
class FrameBuffer;
class RaytracingCore;
class Scene;
class Scheduler;
class ShadingCore;
class Stats;

namespace Abstract {
class Camera;
class ImagePreFilter;
class ImportanceModifier;
class Logger;
class PixelSampler;
class RandomSampler;
class RenderElement;
class Settings;
} // namespace Abstract

// The context of one render session. Every component of a render holds a pointer to it and reads
// what it needs directly from its members. The scene, settings, frame buffer and logger belong to
// the host, the scheduler and statistics to the core instance; the rest belongs to the hub.
class InternalInterface : public Noncopyable {
public:
    enum RunState : std::int32_t {
        RUNNING = 0,
        STOPPED = 1,
        CANCELLED = 2,
    };

    InternalInterface(Scene* scene, Abstract::Settings* settings, FrameBuffer* frameBuffer, Abstract::Logger* logger,
                      ICore::AdditionalInfo const& additionalInfo, Stats* stats, Scheduler* scheduler);
    ~InternalInterface();

    // Rebuilds the per-frame components: render elements, pre-filter, colour mapping, samplers,
    // ray-tracing structures, camera, shading and direct lighting, in this order.
    void onFrame();

    // Written by the core's run-state operations, read by every loop without a lock.
    std::atomic<std::int32_t> runState{RUNNING};

    // Whether the frame still runs: neither stopped nor cancelled.
    bool isRunning() const noexcept { return runState.load() == RUNNING; }
    // Stops a running frame, as a limit that is reached does; a cancel stays a cancel.
    void stopUnlessCancelled() noexcept {
        std::int32_t expected = RUNNING;
        runState.compare_exchange_strong(expected, STOPPED);
    }
    Scheduler* scheduler;
    Stats* stats;
    // The session's three cores, owned by the hub and rebuilt per frame by onFrame.
    AutoPtr<RaytracingCore> ownRaytracingCore;
    AutoPtr<ShadingCore> ownShadingCore;
    AutoPtr<DirectLightingCore> ownDirectLightingCore;
    // The cores the components use: the hub's own ones. A component test may point one at a core
    // it prepared itself, or at none.
    RaytracingCore* raytracingCore;
    // Traces and shades every ray of a frame; owns the frame's GI solvers.
    ShadingCore* shadingCore;
    // Lights, environment and the direct-light solver.
    DirectLightingCore* directLightingCore;
    // One entry per element of the frame buffer, in its order; empty where an element is no
    // Abstract::RenderElement.
    Array<SharedPtr<Abstract::RenderElement>> renderElements;
    Scene* scene;
    Abstract::Settings* settings;
    FrameBuffer* frameBuffer;
    // The render regions drawn in the frame-buffer window.
    SharedPtr<Abstract::ImportanceModifier> multiregionModifier;
    // The core's distributed-rendering object, which the frame road prepares before and ends after
    // every frame; null for a hub made without a core.
    DistributedRender* distributedRender = nullptr;
    Abstract::Logger* logger;
    ColorMapping colorMapping;
    AutoPtr<Abstract::Camera> camera;
    // The frame's random sampler: the sampler of every pixel.
    AutoPtr<Abstract::RandomSampler> randomSampler;
    // The random sampler's special pixel sampler.
    AutoPtr<Abstract::PixelSampler> specialSampler;
    // The frame's pixel pre-filter, which places the camera samples around their pixel.
    AutoPtr<Abstract::ImagePreFilter> imagePreFilter;
    ICore::AdditionalInfo additionalInfo;
    // The frame buffer's image size.
    Pixel imageSize;
};

} // namespace Tessra

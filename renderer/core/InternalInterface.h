#pragma once

#include "base/common/Array.h"
#include "base/common/AutoPtr.h"
#include "base/common/Object.h"
#include "base/common/SharedPtr.h"
#include "base/math/Pixel.h"
#include "renderer/api/ICore.h"
#include "renderer/frameBuffer/ColorMapping.h"

#include <atomic>
#include <cstdint>

namespace Tessra {

class FrameBuffer;
class RaytracingCore;
class Scene;
class Scheduler;
class Stats;

namespace Abstract {
class Camera;
class ImportanceModifier;
class Logger;
class PixelSampler;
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

    // Written by the core's run-state operations, read by every loop without a lock.
    std::atomic<std::int32_t> runState{RUNNING};
    Scheduler* scheduler;
    Stats* stats;
    RaytracingCore* raytracingCore = nullptr;
    // One entry per element of the frame buffer, in its order; empty where an element is no
    // Abstract::RenderElement.
    Array<SharedPtr<Abstract::RenderElement>> renderElements;
    Scene* scene;
    Abstract::Settings* settings;
    FrameBuffer* frameBuffer;
    // The render regions drawn in the frame-buffer window.
    SharedPtr<Abstract::ImportanceModifier> multiregionModifier;
    Abstract::Logger* logger;
    ColorMapping colorMapping;
    AutoPtr<Abstract::Camera> camera;
    // The random sampler's special pixel sampler.
    AutoPtr<Abstract::PixelSampler> specialSampler;
    ICore::AdditionalInfo additionalInfo;
    // The frame buffer's image size.
    Pixel imageSize;
};

} // namespace Tessra

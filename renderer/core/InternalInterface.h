#pragma once

#include "base/common/Object.h"
#include "base/math/Pixel.h"
#include "renderer/frameBuffer/ColorMapping.h"

#include <atomic>

namespace Tessra {

class RaytracingCore;
class Scene;

namespace Abstract {
class Camera;
class Logger;
} // namespace Abstract

// The context of one render session: what the per-frame components share.
class InternalInterface : public Object {
public:
    // 0 running, 1 stopped, 2 cancelled.
    std::atomic<int> runState{0};
    Abstract::Logger* logger = nullptr;
    RaytracingCore* raytracingCore = nullptr;
    Scene* scene = nullptr;
    // The frame buffer's image size.
    Pixel imageSize;
    ColorMapping colorMapping;
    Abstract::Camera* camera = nullptr;
};

} // namespace Tessra

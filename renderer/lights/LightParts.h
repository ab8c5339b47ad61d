#pragma once

#include "renderer/shadingContext/ShadeContext.h"
#include "renderer/structs/BoundingBox.h"
#include "renderer/structs/Pos.h"

#include <type_traits>

namespace Tessra {

class Scene;
class Scheduler;

namespace Abstract {
class Camera;
class PixelSampler;
class Settings;
} // namespace Abstract

// The frame a shading context is made in, of the type ShadeContext takes. The lights that evaluate
// a map (the environment's background, a textured emitter's emission) hand it to their shading
// contexts and read nothing of it themselves.
using ShadingFrame = std::remove_pointer_t<decltype(ShadeContext::frame)>;

// What the environment lights read of their frame; every part outlives the light.
struct EnviroParts {
    Abstract::Settings const& settings;
    // The sun and the background.
    Scene const& scene;
    // The box the lights at infinity surround; empty for a scene without geometry.
    BoundingBox<Pos> sceneBox = BoundingBox<Pos>::empty();
    // Fills the environment bitmap; null where the frame runs without the core's workers.
    Scheduler* scheduler = nullptr;
    // The frame the background map is evaluated in.
    ShadingFrame* shadingFrame = nullptr;
};

// What a textured area light reads of its frame while it rasterises and evaluates its emission; every
// part outlives the light.
struct TexturedLightParts {
    Abstract::Settings const& settings;
    // Gives the texel footprint and the rasterisation's viewpoint; may be null for a frame without
    // textured lights.
    Abstract::Camera const* camera = nullptr;
    // The random sampler's special pixel sampler, which the emission's shading contexts draw from.
    Abstract::PixelSampler* specialSampler = nullptr;
    // The frame the emission map is evaluated in.
    ShadingFrame* shadingFrame = nullptr;
};

} // namespace Tessra

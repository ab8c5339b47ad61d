#pragma once

#include "renderer/raytracing/ShadeContext.h"
#include "renderer/structs/BoundingBox.h"
#include "renderer/structs/Pos.h"

namespace Tessra {

class Scene;
class Scheduler;

namespace Abstract {
class Camera;
class PixelSampler;
class Settings;
} // namespace Abstract

// What the environment lights read of their frame; every part outlives the light.
struct EnviroParts {
    Abstract::Settings const& settings;
    // The sun and the background.
    Scene const& scene;
    // The box the lights at infinity surround; empty for a scene without geometry.
    BoundingBox<Pos> sceneBox = BoundingBox<Pos>::empty();
    // Fills the environment bitmap; null where the frame runs without the core's workers.
    Scheduler* scheduler = nullptr;
    // The frame's parts the background map is evaluated with.
    ShadingParts shadingParts;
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
    // The frame's parts the emission map is evaluated with.
    ShadingParts shadingParts;
};

} // namespace Tessra

#pragma once

#include "renderer/lights/LightParts.h"
#include "renderer/structs/Pos.h"
#include "renderer/structs/WideRGB.h"

#include <functional>

namespace Tessra {

class Scene;

// The scene's background as the environment lights see it: the radiance looked up in a direction
// from a point at a shutter time, through a shading context of a ray that left the scene (a base
// ray without a hit). With a background map the radiance is a * max(0, M c) + (1 - a) * B, else
// the background colour B, both in the wide working gamut. May be called from any thread.
class EnviroRadiance {
public:
    // `parts` are the frame's parts the background map is evaluated with; the scene and they outlive
    // this lookup.
    EnviroRadiance(Scene const& scene, ShadingParts const& parts) noexcept : mScene(&scene), mParts(parts) {}
    explicit EnviroRadiance(EnviroParts const& parts) noexcept : EnviroRadiance(parts.scene, parts.shadingParts) {}

    // The radiance seen from `origin` looking along the unit `lookup` direction.
    WideRGB operator()(Pos const& origin, Dir const& lookup, float time, int threadId = 0) const;

    // The radiance that arrives at `origin` travelling along the unit `propagation` direction.
    WideRGB arriving(Pos const& origin, Dir const& propagation, float const time, int const threadId = 0) const {
        return (*this)(origin, -propagation, time, threadId);
    }

    // out[i] = the radiance seen from the origin along lookup(i) at the time, for i in [0, count);
    // one shading context serves the whole run.
    void lookUpRun(float time, int count, std::function<Dir(int)> const& lookup, WideRGB* out) const;

private:
    Scene const* mScene;
    ShadingParts mParts;
};

} // namespace Tessra

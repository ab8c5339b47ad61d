#include "renderer/lights/EnviroRadiance.h"

#include "renderer/scene/Scene.h"

#include <limits>

namespace Tessra {

namespace {

// A shading context of a base ray that left the scene; the environment lights stand for what
// secondary rays see, so a ray-switcher background answers them with its base input.
void aimEscapedRay(ShadeContext& context, Pos const& origin, Dir const& lookup, float const time) {
    context.ray = LimitedRay(Ray(origin, lookup), 0.f, std::numeric_limits<float>::infinity());
    context.time = time;
    context.rayType = RayType::BASE;
}

} // namespace

WideRGB EnviroRadiance::operator()(Pos const& origin, Dir const& lookup, float const time, int const threadId) const {
    ColorOrMap const& background = mScene->background;
    if (!background.map) {
        return background.wideColor;
    }
    ShadeContext context(mParts, threadId);
    aimEscapedRay(context, origin, lookup, time);
    return background.evalWideColor(context, nullptr);
}

void EnviroRadiance::lookUpRun(float const time, int const count, std::function<Dir(int)> const& lookup,
                               WideRGB* const out) const {
    ColorOrMap const& background = mScene->background;
    if (!background.map) {
        for (int i = 0; i < count; ++i) {
            out[i] = background.wideColor;
        }
        return;
    }
    ShadeContext context(mParts, 0);
    for (int i = 0; i < count; ++i) {
        aimEscapedRay(context, Pos(), lookup(i), time);
        out[i] = background.evalWideColor(context, nullptr);
    }
}

} // namespace Tessra

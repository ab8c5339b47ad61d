/*
 * Picks the light that begins a light path and turns the photon it emits into a starting weight
 * and ray for the root vertex. The light choice hands its random number back rescaled, so the
 * emission can use the same pair of numbers again. The result begins with weight zero and gets
 * another weight after the checks have passed, so an early return reads as "no path" to the
 * caller.
 */
#include "renderer/shading/LightPathStart.h"

#include "renderer/lights/Light.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/raytracing/ShadeContext.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tessra {

namespace {

// The largest rescaled light-choice number, so that it stays below 1.
constexpr float ONE_BELOW_ONE = 0.9999999f;

bool isFinite(WideRGB const& color) noexcept {
    return std::isfinite(color.r) && std::isfinite(color.g) && std::isfinite(color.b);
}

// NaN fails both comparisons, so it is rejected together with zero, negative values and infinity.
bool finitePositive(float const value) noexcept {
    return value > 0.f && value < std::numeric_limits<float>::infinity();
}

} // namespace

Abstract::Light const* chooseLightByPower(LightList const& lights, float& u, float& probability) noexcept {
    int const count = lights.size();
    if (count == 0) {
        return nullptr;
    }
    float const x = u * lights[count - 1].cdf;
    ObjEntry<Abstract::Light> const* const first = &lights[0];
    ObjEntry<Abstract::Light> const* const end = first + count;
    // With running sums 1, 3, 4 and u = 0.625, x is 2.5: the second entry is chosen and u becomes
    // (2.5 - 1) / 2 = 0.75.
    ObjEntry<Abstract::Light> const* chosen = std::upper_bound(
        first, end, x, [](float const value, ObjEntry<Abstract::Light> const& entry) { return value < entry.cdf; });
    // When x reaches the last sum, no entry exceeds it and the search returns the end.
    if (chosen == end) {
        chosen = end - 1;
    }
    float const below = chosen == first ? 0.f : (chosen - 1)->cdf;
    float const width = chosen->cdf - below;
    if (width > 0.f) {
        u = std::min((x - below) / width, ONE_BELOW_ONE);
    }
    probability = chosen->weight;
    return chosen->obj;
}

LightPathStart startLightPath(LightList const& lights, ShadeContext& root, bool const motionBlurDisabled) {
    LightPathStart start;
    Abstract::PixelSampler& sampler = *root.sampler;

    // The shutter time, then the two pairs of the light's choice and emission.
    float time = 0.f;
    if (!motionBlurDisabled) {
        sampler.getR1(RandomId::Time, 1, &time);
    }
    root.time = time;
    Vector2 u;
    Vector2 v;
    sampler.getR2(RandomId::LightChoice, 1, &u);
    sampler.getR2(RandomId::LightEmission, 1, &v);
    float probability = 0.f;
    start.light = chooseLightByPower(lights, u.x, probability);
    if (!start.light) {
        return start;
    }
    EmittedPhoton& photon = start.photon;
    start.light->emitPhoton(time, u, v, photon);
    start.positionDensity = photon.lightPdf * probability;
    if (!anyPositive(photon.radiance) || !finitePositive(start.positionDensity) || !finitePositive(photon.emitPdf)) {
        return start;
    }

    // A light without a surface (at infinity) has no emission cosine.
    float const cosine = isFinite(photon.normal) ? std::abs(dot(photon.normal, photon.direction)) : 1.f;
    // A radiance of 2, a cosine of 0.5 and densities 0.1 and 0.5 give 2 x 0.5 / 0.05 = 20.
    WideRGB const weight = photon.radiance * (cosine / (start.positionDensity * photon.emitPdf));
    if (!isFinite(weight)) {
        return start;
    }
    start.weight = weight;
    root.ray = LimitedRay(Ray(photon.position, photon.direction), 0.f, std::numeric_limits<float>::infinity());
    return start;
}

} // namespace Tessra

/*
 * Finds what a ray that leaves the scene receives from the environment light and the sun, as one
 * color and one density. The environment's part comes from a material override, the scene
 * background or the light itself, and the sun is added on top. When asked to weight, each light's
 * density is multiplied by the chance that the solver picks that light at the ray's origin, read
 * through the origin's own light cache. A second entry point reuses the same path for color alone,
 * without that weighting.
 */
#include "base/math/MathConstants.h"
#include "renderer/directLighting/DirectLightingCore.h"

#include "base/color/ColorTransform.h"
#include "base/common/ScopeGuard.h"
#include "renderer/directLighting/DirectLightingSolver.h"
#include "renderer/directLighting/ShadingPointType.h"
#include "renderer/lights/EnviroLightInterface.h"
#include "renderer/materials/maps/RaySwitcherMap.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/materialModel/Material.h"

#include <algorithm>

namespace Tessra {

namespace {

// Marks the context as an environment lookup until the scope that holds the returned guard is
// left; its flags then return to what they were. The context is lent as const, but it belongs to
// the calling thread, the only one that reads it meanwhile.
[[nodiscard]] auto markAsEnviroLookup(ShadeContext const& context) {
    Flags<ContextFlag>& flags = const_cast<ShadeContext&>(context).flags;
    return assignForScope(flags, flags | ContextFlag::ENVIRONMENT_EVALUATION);
}

WideRGB toWide(Rgb const& color) {
    return WideRGB::fromFloat4(linRGB2linWideRGBMatrix.transformPoint(color.toFloat4()));
}

// Whether a light's exclusion list keeps it from lighting what the origin hit.
bool excludes(Abstract::Light const& light, ShadeContext const* const origin) {
    // A ray without a parent, or whose parent hit no primitive, is excluded from nothing.
    return origin && origin->primitive && !light.excludedList.passes(origin->getSourceNode());
}

// Ray types other than these three see the sun unconditionally.
bool sunVisibleFor(Sun const& sun, RayType const type) {
    switch (type) {
    case RayType::DIRECT:
        return sun.visibleDirect;
    case RayType::REFLECT:
        return sun.visibleReflect;
    case RayType::REFRACT:
        return sun.visibleRefract;
    default:
        return true;
    }
}

} // namespace

ColorPdf DirectLightingCore::emittedFromEnviro(ShadeContext const& context, float const portalPdf,
                                               bool const weighted) const {
    ShadeContext const* const origin = context.parent;
    RayType const type = context.rayType;
    float const time = context.time;
    // The lights take the direction in which light propagates: against the escaping ray's travel.
    Ray const arriving(context.ray.origin, -context.ray.direction);

    // The probability with which direct-light sampling at the origin picks the light.
    auto const selection = [&](Abstract::Light const* const light) {
        // Dereferences `origin`, so callers must have checked it for null. Points that gather from
        // all directions have no meaningful normal and pass zero.
        ShadingPtType const pointType = shadingPtTypeOf(*origin);
        Dir const normal = pointType == AllDirections ? Dir(0.f, 0.f, 0.f) : origin->getGeometryNormal();
        return mSolver ? mSolver->lightSelectionProb(time, context.ray.origin, normal, pointType, light,
                                                   origin->cachedLights)
                      : 1.f;
    };

    ColorPdf result;
    {
        // The inner block bounds the mark: the maps and the environment light are evaluated under
        // it, and the flags are restored before the sun's turn.
        auto const mark = markAsEnviroLookup(context);
        if (mEnviroLight && !excludes(*mEnviroLight, origin)) {
            Scene const& scene = *mScene;
            Abstract::Map const* const override = origin && origin->material ? origin->material->bgOverride.get()
                                                                              : nullptr;
            auto const* const switcher = dynamic_cast<RaySwitcherMap const*>(override);
            // BASE is ruled out before `type` is used as an index. A material's override wins over
            // the scene's, which wins over the light's own emission.
            bool const materialOverride = type != RayType::BASE && switcher && switcher->overridden[int(type)];
            if (materialOverride) {
                float alpha = 1.f;
                result.color = toWide(switcher->evalColor(context, nullptr, alpha));
                // The color does not come from the light's own distribution, so the density is
                // that of a uniform choice over the whole sphere, 1/(4*pi) or about 0.08.
                result.pdf = Math::INV_FOUR_PI;
            } else if (type != RayType::BASE && mEnviroOverride[int(type)]) {
                ColorOrMap const& background = scene.background;
                if (background.map) {
                    float alpha = 1.f;
                    // Negative map values are cut to zero before blending. With alpha 0.25 the
                    // result is a quarter of the map and three quarters of the background color.
                    WideRGB const mapped = WideRGB::fromFloat4(
                        max(toWide(background.map->evalColor(context, nullptr, alpha)).toFloat4(), Float4(0.f)));
                    result.color = mapped * alpha + background.wideColor * (1.f - alpha);
                } else {
                    result.color = background.wideColor;
                }
                result.pdf = Math::INV_FOUR_PI;
            } else {
                result = mEnviroLight->emittedFromEnviro(time, arriving, portalPdf);
            }
            // Applies to overrides as well: the environment light still has to be picked before it
            // is sampled.
            if (origin && weighted) {
                result.pdf *= selection(mEnviroLight);
            }
        }
    }

    if (mSunLight && sunVisibleFor(mScene->sun, type) && !excludes(*mSunLight, origin)) {
        ColorPdf sun = mSunLight->emittedFromEnviro(time, arriving, portalPdf);
        if (origin && weighted) {
            sun.pdf *= selection(mSunLight);
        }
        // Both lights can yield the same direction, so their densities add up like those of a
        // mixture, each already scaled by its own selection probability when weighted.
        result.color = result.color + sun.color;
        result.pdf += sun.pdf;
    }
    return result;
}

WideRGB DirectLightingCore::radianceAlong(ShadeContext const& query) const {
    // Unweighted, so neither the solver nor the parent's light cache is touched; the density is
    // dropped.
    return emittedFromEnviro(query, 0.f, false).color;
}

} // namespace Tessra

/*
 * Evaluates an inner map as if it were projected from the camera, by changing the shading context
 * for the length of one inner call and then putting it back. The public evaluations pass project
 * two callbacks, one for the inner map and one for points outside the image. Environment mode
 * redirects the ray, and the other modes replace the mapping coordinates with the position in the
 * image. A context that is not a ShadeContext goes to the inner map unprojected.
 */
#include "renderer/materials/maps/ProjMap.h"

#include "base/color/ColorTransform.h"
#include "base/common/Exception.h"
#include "base/common/ScopeGuard.h"
#include "renderer/raytracing/ShadeContext.h"

#include <utility>

namespace Tessra {

namespace {

// The projection writes only the context it is given, which belongs to the evaluating thread.
ShadeContext& writable(ShadeContext const& context) {
    return const_cast<ShadeContext&>(context);
}

} // namespace

ProjMap::ProjMap(SharedPtr<Abstract::Map> const& inner, ColorOrMap const& offscreen,
                 OffscreenHandling const offscreenHandling, ShadowCatcherMtlData::ProjectMode const projectMode)
    : inner(inner), offscreen(offscreen), projectMode(projectMode), offscreenHandling(offscreenHandling) {}

bool ProjMap::imageCoords(ShadeContext const& context, float& u, float& v) {
    // The position is in pixels, so (960, 270) in a 1920 x 1080 image gives (0.5, 0.25). Both
    // edges count as inside, and u and v are written even when the result is false.
    Vector2 const position = context.unproject(context.getPosition());
    Pixel const size = context.getImageSize();
    u = position.x / float(size.x);
    v = position.y / float(size.y);
    // Not-a-number coordinates fail every comparison and count as outside.
    return u >= 0.f && v >= 0.f && u <= 1.f && v <= 1.f;
}

Rgb ProjMap::enviroColor(ShadeContext const& context) {
    Optional<WideRGB> const radiance = context.enviroRadianceAlongRay();
    // A ray that yields no environment radiance counts as black.
    if (!radiance) {
        return Rgb(0.f);
    }
    return Rgb::fromFloat4(linWideRGB2linRGBMatrix.transformPoint(radiance.value().toFloat4()));
}

template <typename EvalInner, typename EvalOffscreen>
auto ProjMap::project(ShadeContext const& point, EvalInner const& evalInner, EvalOffscreen const& evalOffscreen) const {
    ShadeContext& context = writable(point);
    // This branch never tests the image bounds, so the off-screen callback is not used in
    // Environment mode.
    if (projectMode == ShadowCatcherMtlData::ProjectMode::Environment) {
        // The ray turns towards the hit point as seen from the camera, and the lookup counts as one of the
        // environment, for the inner evaluation only.
        Dir const direction = context.ray.direction;
        Flags<ContextFlag> const flags = context.flags;
        // The guard is set up before the first change and runs after evalInner has produced the
        // result, so the caller gets its ray and flags back even if the inner map throws.
        ScopeGuard const restore([&context, direction, flags] {
            context.ray.direction = direction;
            context.flags = flags;
        });
        context.ray.direction = normalize(context.getPosition() - context.getCameraPosition());
        context.flags.set(ContextFlag::ENVIRONMENT_EVALUATION);
        return evalInner();
    }
    float u = 0.f;
    float v = 0.f;
    // Tested before the hit is changed, so an off-screen evaluation sees the original mapping
    // coordinates.
    if (!imageCoords(point, u, v)) {
        return evalOffscreen();
    }
    // Every mapping channel answers (u, v, 1 - u - v) for the inner evaluation only.
    std::int32_t const base = context.hit.mapCoordBase[0];
    float const localU = context.hit.localU();
    float const localV = context.hit.localV();
    // Base 0 and the two local coordinates are the only hit fields written below; any further
    // change to the hit would have to be saved and restored here as well.
    ScopeGuard const restore([&context, base, localU, localV] {
        context.hit.mapCoordBase[0] = base;
        context.hit.setLocalU(localU);
        context.hit.setLocalV(localV);
    });
    context.hit.mapCoordBase[0] = -1;
    context.hit.setLocalU(u);
    context.hit.setLocalV(v);
    return evalInner();
}

Rgb ProjMap::evalColor(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    // Set first so that off-screen results, whose callbacks never touch alpha, are opaque; the
    // inner map may replace it.
    alpha = 1.f;
    auto const* const point = dynamic_cast<ShadeContext const*>(&context);
    if (!point) {
        return inner->evalColor(context, cache, alpha);
    }
    // The callbacks capture the caller's context by reference, and project changes that same
    // object, which is how the inner map sees the new coordinates.
    return project(
        *point, [&] { return inner->evalColor(context, cache, alpha); },
        [&] {
            switch (offscreenHandling) {
            case OffscreenHandling::Override:
                return offscreen.evalColor(context, cache);
            case OffscreenHandling::Black:
                return Rgb(0.f);
            case OffscreenHandling::Enviro:
                return enviroColor(*point);
            }
            // Reached only when offscreenHandling holds none of the three values.
            STOP;
        });
}

float ProjMap::evalMono(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    alpha = 1.f;
    auto const* const point = dynamic_cast<ShadeContext const*>(&context);
    if (!point) {
        return inner->evalMono(context, cache, alpha);
    }
    return project(
        *point, [&] { return inner->evalMono(context, cache, alpha); },
        [&] {
            switch (offscreenHandling) {
            case OffscreenHandling::Override:
                return offscreen.evalMono(context, cache);
            case OffscreenHandling::Black:
                return 0.f;
            case OffscreenHandling::Enviro:
                // The scalar is the channel average taken after the conversion to linear RGB.
                return enviroColor(*point).average();
            }
            STOP;
        });
}

Dir ProjMap::evalBump(IShadeContext const& context, TextureCache* const cache) const {
    auto const* const point = dynamic_cast<ShadeContext const*>(&context);
    if (!point) {
        return inner->evalBump(context, cache);
    }
    // Off screen the bump is a zero vector whatever offscreenHandling says, so the off-screen
    // input is never evaluated here.
    return project(
        *point, [&] { return inner->evalBump(context, cache); }, [] { return Dir(0.f, 0.f, 0.f); });
}

// Returns false without touching the node, so nothing of the projection or its inner map is
// written.
bool ProjMap::exportMap(IResourceManager&, XmlWriterNode&) const {
    return false;
}

String ProjMap::name() const {
    return "ShadowCatcherSelfIllumMap";
}

} // namespace Tessra

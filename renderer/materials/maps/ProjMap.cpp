#include "renderer/materials/maps/ProjMap.h"

#include "base/color/ColorTransform.h"
#include "base/common/Exception.h"
#include "renderer/raytracing/ShadeContext.h"

#include <utility>

namespace Tessra {

namespace {

// Turns the context's ray towards the hit point as seen from the camera and marks the context as
// an environment lookup, until the scope ends.
class EnvironmentLookup {
public:
    explicit EnvironmentLookup(ShadeContext& context)
        : mContext(context), mDirection(context.ray.direction), mFlags(context.flags) {
        context.ray.direction = normalize(context.getPosition() - context.getCameraPosition());
        context.flags.set(ContextFlag::ENVIRONMENT_EVALUATION);
    }
    EnvironmentLookup(EnvironmentLookup const&) = delete;
    EnvironmentLookup& operator=(EnvironmentLookup const&) = delete;
    ~EnvironmentLookup() {
        mContext.ray.direction = mDirection;
        mContext.flags = mFlags;
    }

private:
    ShadeContext& mContext;
    Dir const mDirection;
    Flags<ContextFlag> const mFlags;
};

// Makes every mapping channel of the context answer (u, v, 1 - u - v) until the scope ends.
class MappingOverride {
public:
    MappingOverride(ShadeContext& context, float const u, float const v)
        : mContext(context),
          mBase(context.hit.mapCoordBase[0]),
          mLocalU(context.hit.localU()),
          mLocalV(context.hit.localV()) {
        context.hit.mapCoordBase[0] = -1;
        context.hit.setLocalU(u);
        context.hit.setLocalV(v);
    }
    MappingOverride(MappingOverride const&) = delete;
    MappingOverride& operator=(MappingOverride const&) = delete;
    ~MappingOverride() {
        mContext.hit.mapCoordBase[0] = mBase;
        mContext.hit.setLocalU(mLocalU);
        mContext.hit.setLocalV(mLocalV);
    }

private:
    ShadeContext& mContext;
    std::int32_t const mBase;
    float const mLocalU;
    float const mLocalV;
};

// The projection writes only the context it is given, which belongs to the evaluating thread.
ShadeContext& writable(ShadeContext const& context) {
    return const_cast<ShadeContext&>(context);
}

} // namespace

ProjMap::ProjMap(SharedPtr<Abstract::Map> const& inner, ColorOrMap const& offscreen,
                 OffscreenHandling const offscreenHandling, ShadowCatcherMtlData::ProjectMode const projectMode)
    : inner(inner), offscreen(offscreen), projectMode(projectMode), offscreenHandling(offscreenHandling) {}

bool ProjMap::imageCoords(ShadeContext const& context, float& u, float& v) {
    Vector2 const position = context.unproject(context.getPosition());
    Pixel const size = context.getImageSize();
    u = position.x / float(size.x);
    v = position.y / float(size.y);
    // Not-a-number coordinates fail every comparison and count as outside.
    return u >= 0.f && v >= 0.f && u <= 1.f && v <= 1.f;
}

Rgb ProjMap::enviroColor(ShadeContext const& context) {
    Optional<WideRGB> const radiance = context.enviroRadianceAlongRay();
    if (!radiance) {
        return Rgb(0.f);
    }
    return Rgb::fromFloat4(linWideRGB2linRGBMatrix.transformPoint(radiance.value().toFloat4()));
}

Rgb ProjMap::evalColor(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    alpha = 1.f;
    auto const* const point = dynamic_cast<ShadeContext const*>(&context);
    if (!point) {
        return inner->evalColor(context, cache, alpha);
    }
    if (projectMode == ShadowCatcherMtlData::ProjectMode::Environment) {
        EnvironmentLookup const lookup(writable(*point));
        return inner->evalColor(context, cache, alpha);
    }
    float u = 0.f;
    float v = 0.f;
    if (imageCoords(*point, u, v)) {
        MappingOverride const mapping(writable(*point), u, v);
        return inner->evalColor(context, cache, alpha);
    }
    switch (offscreenHandling) {
    case OffscreenHandling::Override:
        return offscreen.evalColor(context, cache);
    case OffscreenHandling::Black:
        return Rgb(0.f);
    case OffscreenHandling::Enviro:
        return enviroColor(*point);
    }
    STOP;
}

float ProjMap::evalMono(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    alpha = 1.f;
    auto const* const point = dynamic_cast<ShadeContext const*>(&context);
    if (!point) {
        return inner->evalMono(context, cache, alpha);
    }
    if (projectMode == ShadowCatcherMtlData::ProjectMode::Environment) {
        EnvironmentLookup const lookup(writable(*point));
        return inner->evalMono(context, cache, alpha);
    }
    float u = 0.f;
    float v = 0.f;
    if (imageCoords(*point, u, v)) {
        MappingOverride const mapping(writable(*point), u, v);
        return inner->evalMono(context, cache, alpha);
    }
    switch (offscreenHandling) {
    case OffscreenHandling::Override:
        return offscreen.evalMono(context, cache);
    case OffscreenHandling::Black:
        return 0.f;
    case OffscreenHandling::Enviro:
        return enviroColor(*point).average();
    }
    STOP;
}

Dir ProjMap::evalBump(IShadeContext const& context, TextureCache* const cache) const {
    auto const* const point = dynamic_cast<ShadeContext const*>(&context);
    if (!point) {
        return inner->evalBump(context, cache);
    }
    if (projectMode == ShadowCatcherMtlData::ProjectMode::Environment) {
        EnvironmentLookup const lookup(writable(*point));
        return inner->evalBump(context, cache);
    }
    float u = 0.f;
    float v = 0.f;
    if (imageCoords(*point, u, v)) {
        MappingOverride const mapping(writable(*point), u, v);
        return inner->evalBump(context, cache);
    }
    return Dir(0.f, 0.f, 0.f);
}

bool ProjMap::exportMap(IResourceManager&, XmlWriterNode&) const {
    return false;
}

String ProjMap::name() const {
    return "ShadowCatcherSelfIllumMap";
}

} // namespace Tessra

/*
 * Computes an opacity that already accounts for light crossing the glass unbent. The glass mode
 * and ray type decide first whether that applies; if so, the opacity input is multiplied by one
 * minus the transmitted share, otherwise it is used as it is. Every evaluation reads the material
 * through the stored pointer, which must therefore not be null. Only colour and mono evaluation
 * are answered; the other map methods end in STOP.
 */
#include "renderer/materials/maps/ThinGlassMap.h"

#include "base/color/ColorTransform.h"
#include "base/common/Exception.h"
#include "renderer/materials/NativeMtl.h"
#include "renderer/raytracing/MediumStack.h"
#include "renderer/scene/materialModel/BsdfMath.h"
#include "renderer/shadingContext/IShadeContext.h"

#include <cmath>

namespace Tessra {

ThinGlassMap::ThinGlassMap(ColorOrMap const& opacity, NativeMtl const* const material)
    : opacity(opacity), material(material) {}

bool ThinGlassMap::passesStraight(IShadeContext const& context) const {
    switch (material->data.glassMode) {
    case GlassMode::Caustics:
        return false;
    case GlassMode::Thin:
        return true;
    case GlassMode::Hybrid:
        return context.getRayType() == RayType::BASE;
    }
    STOP;
}

float ThinGlassMap::fresnel(IShadeContext const& context, TextureCache* const cache) const {
    float const facing = dot(context.getShadingNormal(), context.getRay().direction);
    // A ray against the normal has a negative dot product: -0.5 gives cosine 0.5. Rounding below
    // -1 gives 1, and a ray from behind, such as 0.3, gives the floor 0.0001.
    float const cosine = std::fmax(0.0001f, facing < -1.f ? 1.f : -facing);
    float const eta = normalizeIor(material->medium.fresnelIor.evalMono(context, cache));
    return BsdfMath::dielectricFresnel(cosine, eta);
}

Rgb ThinGlassMap::evalColor(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    alpha = 1.f;
    Float4 result = opacity.evalWideAlbedo(context, cache).toFloat4();
    if (passesStraight(context)) {
        NativeMtlData const& data = material->data;
        Float4 const reflection =
            Float4(fresnel(context, cache)) * data.reflectColor.evalWideAlbedo(context, cache).toFloat4();
        Float4 const refraction = data.refractColor.evalWideAlbedo(context, cache).toFloat4();
        // Capping the sum lets reflection take its part first. Reflection 0.1 and refraction 0.95
        // give min(1.05, 1) - 0.1 = 0.9, so an opacity of 1 becomes 0.1.
        Float4 const straight = min(refraction + reflection, Float4(1.f)) - reflection;
        result = result * (Float4(1.f) - straight);
    }
    Float4 const unscale(ColorOrMap::ALBEDO_SCALE_R, ColorOrMap::ALBEDO_SCALE_G, ColorOrMap::ALBEDO_SCALE_B, 1.f);
    // The per-channel albedo scales are divided out before the matrix converts wide RGB to linear
    // RGB.
    return Rgb::fromFloat4(linWideRGB2linRGBMatrix.transformPoint(result / unscale));
}

float ThinGlassMap::evalMono(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    alpha = 1.f;
    if (!passesStraight(context)) {
        return opacity.evalMono(context, cache);
    }
    NativeMtlData const& data = material->data;
    float const reflection = fresnel(context, cache) * BsdfMath::mean(data.reflectColor.evalWideAlbedo(context, cache));
    float const refraction = BsdfMath::mean(data.refractColor.evalWideAlbedo(context, cache));
    // Colours are averaged before the cap at 1, so the result can differ from the mean of
    // evalColor.
    return opacity.evalMonoClamped(context, cache) * (1.f - (std::fmin(refraction + reflection, 1.f) - reflection));
}

Dir ThinGlassMap::evalBump(IShadeContext const&, TextureCache*) const {
    STOP;
}

bool ThinGlassMap::exportMap(IResourceManager&, XmlWriterNode&) const {
    STOP;
}

String ThinGlassMap::name() const {
    STOP;
}

} // namespace Tessra

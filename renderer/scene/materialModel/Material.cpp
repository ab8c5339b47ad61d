/*
 * Supplies the neutral defaults that concrete materials may override, and turns a medium's
 * constant colours into per-channel coefficients that the maps do not influence.
 */
#include "renderer/scene/materialModel/Material.h"

#include "base/math/Float4Functions.h"

namespace Tessra::Abstract {

Material::~Material() = default;

WideRGB Material::customShade(ShadeContext const&) {
    return WideRGB(0.f);
}

void Material::perturbNormal(ShadeContext&) {}

float Material::refractionIor(ShadeContext const&) const {
    return 1.f;
}

void Material::Medium::setAttenCoefAndAlbedo(ColorOrMap const& attenuation, float const attenuationDistance,
                                             ColorOrMap const& scattering) {
    Float4 const scale = ColorOrMap::albedoScale();
    albedo = WideRGB::fromFloat4(ColorOrMap::toWide(scattering.color.toFloat4()) * scale);
    // The floor keeps the logarithm finite: a black channel ends at about 9.21 /
    // attenuationDistance.
    Float4 const kept = max(ColorOrMap::toWide(attenuation.color.toFloat4()) * scale, Float4(0.0001f));
    // A channel that keeps 0.5 over distance 2 gets 0.693 / 2 = 0.347; one above 1 would turn
    // negative, hence the clamp.
    attenuationCoef = WideRGB::fromFloat4(max(-log(kept) / Float4(attenuationDistance), Float4(0.f)));
    attenuationColor = attenuation;
    scatteringAlbedo = scattering;
    attenuationDist = attenuationDistance;
}

} // namespace Tessra::Abstract

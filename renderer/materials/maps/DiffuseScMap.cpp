/*
 * Scales the colour of an inner map and limits each channel to a usable reflectance, passing the
 * inner alpha through. Only colour evaluation is supported; asking for a scalar or a bump raises
 * STOP.
 */
#include "renderer/materials/maps/DiffuseScMap.h"

#include "base/common/Exception.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Tessra {

DiffuseScMap::DiffuseScMap(SharedPtr<Abstract::Map> inner, float const& scale) : inner(std::move(inner)), scale(scale) {}

float DiffuseScMap::reflectance(float const value, float const scale) noexcept {
    float const product = value * scale;
    // Tested first because std::clamp would pass a NaN through, as its comparisons all fail.
    if (std::isnan(product)) {
        return MAX_REFLECTANCE;
    }
    // With a scale of 2, a value of 0.3 gives 0.6, 0.8 is cut from 1.6 to 1, and 0 is raised to
    // 0.01.
    return std::clamp(product, MIN_REFLECTANCE, MAX_REFLECTANCE);
}

Rgb DiffuseScMap::evalColor(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    Rgb const value = inner->evalColor(context, cache, alpha);
    return Rgb(reflectance(value.r, scale), reflectance(value.g, scale), reflectance(value.b, scale));
}

float DiffuseScMap::evalMono(IShadeContext const&, TextureCache*, float&) const {
    STOP;
}

Dir DiffuseScMap::evalBump(IShadeContext const&, TextureCache*) const {
    STOP;
}

bool DiffuseScMap::exportMap(IResourceManager&, XmlWriterNode&) const {
    return false;
}

String DiffuseScMap::name() const {
    return "ShadowCatcherDiffuseMap";
}

} // namespace Tessra

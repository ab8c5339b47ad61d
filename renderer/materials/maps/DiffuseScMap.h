#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/scene/materialModel/Map.h"

namespace Tessra {

// The diffuse reflectance of a shadow catcher with a self-illumination map: that map's colour
// divided by the shadow amount, kept in [0.01, 1] per channel.
class DiffuseScMap : public Abstract::Map {
public:
    // The smallest and largest reflectance of a channel.
    static constexpr float MIN_REFLECTANCE = 0.01f;
    static constexpr float MAX_REFLECTANCE = 1.f;

    DiffuseScMap(SharedPtr<Abstract::Map> inner, float const& scale);

    // The alpha is the inner map's.
    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;
    // Writes nothing: the export writes the self-illumination instead.
    bool exportMap(IResourceManager& manager, XmlWriterNode& node) const override;
    String name() const override;

    // value x scale limited to [MIN_REFLECTANCE, MAX_REFLECTANCE]. A product that is not a number
    // (a zero value under an infinite scale, from a shadow amount of 0) gives MAX_REFLECTANCE, the
    // bound that an infinite scale drives every other value to.
    static float reflectance(float value, float scale) noexcept;

    SharedPtr<Abstract::Map> inner;
    // The reciprocal of the shadow amount.
    float scale;
};

} // namespace Tessra

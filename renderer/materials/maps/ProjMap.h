#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/materials/ShadowCatcherMtlData.h"
#include "renderer/scene/materialModel/ColorOrMap.h"
#include "renderer/scene/materialModel/Map.h"

#include <cstdint>

namespace Tessra {

class ShadeContext;

// Projects a map onto a shadow catcher through the camera: a backplate by the hit point's position
// in the image, an environment by the direction from the camera to the hit point. Outside the image
// a backplate shows what the offscreen handling says. The projection changes fields of the
// per-hit shading context for the duration of the inner evaluation and restores them, also when
// the evaluation throws; with any other context the inner map is evaluated unchanged.
class ProjMap : public Abstract::Map {
public:
    enum class OffscreenHandling : std::int32_t {
        // The environment seen along the ray.
        Enviro = 0,
        Black = 1,
        // The offscreen input.
        Override = 2,
    };

    ProjMap(SharedPtr<Abstract::Map> const& inner, ColorOrMap const& offscreen, OffscreenHandling offscreenHandling,
            ShadowCatcherMtlData::ProjectMode projectMode);

    // Alpha 1 outside the image; inside, the inner map's.
    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    // Zero outside the image, whatever the offscreen handling.
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;
    // Writes nothing: the export writes the projected input instead.
    bool exportMap(IResourceManager& manager, XmlWriterNode& node) const override;
    String name() const override;

    SharedPtr<Abstract::Map> inner;
    ColorOrMap offscreen;
    ShadowCatcherMtlData::ProjectMode projectMode;
    OffscreenHandling offscreenHandling;

private:
    // Where a backplate projection puts the hit point: (u, v) in [0, 1] inside the image.
    static bool imageCoords(ShadeContext const& context, float& u, float& v);
    // The environment radiance along the context's ray, in linear RGB; black without lighting.
    static Rgb enviroColor(ShadeContext const& context);
    // What evalInner answers with the context changed for the projection (restored on every way out), or what
    // evalOffscreen answers for a backplate projection of a point outside the image.
    template <typename EvalInner, typename EvalOffscreen>
    auto project(ShadeContext const& point, EvalInner const& evalInner, EvalOffscreen const& evalOffscreen) const;
};

} // namespace Tessra

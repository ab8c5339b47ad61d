#pragma once

#include "renderer/scene/materialModel/ColorOrMap.h"
#include "renderer/scene/materialModel/Map.h"

namespace Tessra {

class NativeMtl;

// The opacity of a thin-glass material: its own opacity input, reduced where light passes
// straight through the surface by the refraction colour's share of what Fresnel reflection
// leaves. Lives in the opacity input of the material it points to and never outlives it.
class ThinGlassMap : public Abstract::Map {
public:
    ThinGlassMap(ColorOrMap const& opacity, NativeMtl const* material);

    // Always writes alpha 1.
    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;
    bool exportMap(IResourceManager& manager, XmlWriterNode& node) const override;
    String name() const override;

    // A copy of the description's opacity input.
    ColorOrMap opacity;
    NativeMtl const* material;

private:
    // Whether light passes straight through at this context (thin glass, or the camera rays of
    // hybrid glass).
    bool passesStraight(IShadeContext const& context) const;
    // The Fresnel reflectance of the surface for the context's ray.
    float fresnel(IShadeContext const& context, TextureCache* cache) const;
};

} // namespace Tessra

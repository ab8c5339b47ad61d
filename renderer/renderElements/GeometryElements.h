#pragma once

#include "renderer/renderElements/RenderElement.h"
#include "renderer/renderElements/RenderElementData.h"

// The render elements that show where and how a camera ray met a surface.
namespace Tessra {

// The shading or the geometry normal, mapped from [-1, 1] to [0, 1].
class NormalsElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "Normals";

    NormalsElement(String const& name, bool shadingNormal);

    bool saveScnAdditional(IResourceManager& manager, XmlWriterNode& node) const override;
    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;

private:
    bool shadingNormal;
};

// The cosine between the shading normal and the camera ray: grey where the normal faces the
// viewer, red where it is bent away.
class DotProductElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "NormalsDotProduct";

    explicit DotProductElement(String const& name);

    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;
};

// One minus the cosine between the geometry and the shading normal.
class NormalsDiscrepancyElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "NormalsDiscrepancy";

    explicit NormalsDiscrepancyElement(String const& name);

    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;
};

// The shading normal in the tangent frame of the normal before bump and normal mapping, encoded
// as a normal-map colour: an unmapped surface gives (0.5, 0.5, 1).
class NormalMapElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "NormalMap";

    explicit NormalMapElement(String const& name);

    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;
};

// The barycentric coordinates of the hit.
class PrimitiveCoordinatesElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "PrimitiveCoords";

    explicit PrimitiveCoordinatesElement(String const& name);

    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;
};

// The mapping coordinates of one channel.
class MapCoordsElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "MapCoords";

    MapCoordsElement(String const& name, int mapChannel);

    bool saveScnAdditional(IResourceManager& manager, XmlWriterNode& node) const override;
    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;

private:
    int mapChannel;
};

// The distance along the camera ray, 1 at the near end of the range and 0 at the far end.
class ZDepthElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "ZDepth";

    ZDepthElement(String const& name, RenderElementData::ZDepth const& zDepth);

    // Writes the range as its start and start + 1 / scale.
    bool saveScnAdditional(IResourceManager& manager, XmlWriterNode& node) const override;
    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;

private:
    float minimalT;
    // 1 / range, the range kept at least 1e-4 from 0 unless it is exactly 0.
    float scale;
    // Infinity unless the description sets a distance for samples that hit nothing.
    float noHitDepth;
    bool clampToRange;
};

// The world position of the hit.
class WorldPositionElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "WorldPosition";

    explicit WorldPositionElement(String const& name);

    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;
};

} // namespace Tessra

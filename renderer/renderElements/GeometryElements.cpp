/*
 * Turns the geometry of a hit into element values; the shade result is never read. On a miss most
 * of these elements return zero, but the normal map gives its flat colour and the depth uses its
 * no-hit depth. The depth range is reduced to a near bound and a scale at construction, and both
 * sampling and saving work from that pair.
 */
#include "renderer/renderElements/GeometryElements.h"

#include "base/string/ToStr.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/renderElements/ElementValues.h"
#include "renderer/structs/Pos.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tessra {

using namespace Detail;

namespace {

// Lanes 0 to 2 of the direction, lane 3 as given.
Float4 withLane3(Dir const& d, float const lane3) {
    return Float4(d.x, d.y, d.z, lane3);
}

// 1 / (maximal - minimal), the range pushed to at least 1e-4 in size keeping its sign; an empty
// range gives infinity.
float depthScale(RenderElementData::ZDepth const& zDepth) {
    float range = zDepth.maximalT - zDepth.minimalT;
    // A range of 0.00005 gives a scale of about 10000 and -0.00005 about -10000, so a reversed
    // range stays reversed.
    if (std::fabs(range) < 1e-4f) {
        range = range > 0.f ? 1e-4f : (range < 0.f ? -1e-4f : 0.f);
    }
    return 1.f / range;
}

} // namespace

NormalsElement::NormalsElement(String const& name, bool const shadingNormal)
    : RenderElement(NAME, name, 0), shadingNormal(shadingNormal) {}

bool NormalsElement::saveScnAdditional(IResourceManager&, XmlWriterNode& node) const {
    node.setValue(shadingNormal ? "shading" : "geometry");
    return true;
}

Rgb NormalsElement::getElement(ShadeContext const& context, ShadeResult const&) {
    if (!context.primitive) {
        return elementValue(0.f);
    }
    Dir const n = shadingNormal ? context.getShadingNormal() : context.getGeometryNormal();
    // Maps each component from [-1, 1] to [0, 1]: the normal (0, 0, -1) becomes (0.5, 0.5, 0).
    // Lane 3 ends at 0.5.
    return elementValue((withLane3(n, 0.f) + Float4(1.f)) * Float4(0.5f));
}

DotProductElement::DotProductElement(String const& name) : RenderElement(NAME, name, 0) {}

Rgb DotProductElement::getElement(ShadeContext const& context, ShadeResult const&) {
    if (!context.primitive) {
        return elementValue(0.f);
    }
    float const d = dot(context.getShadingNormal(), context.getRay().direction);
    // A normal facing the ray's origin gives a negative product, shown as grey: -0.8 becomes 0.8
    // in all lanes. A normal pointing along the ray shows in red only.
    return d <= 0.f ? elementValue(-d) : elementValue(Float4(d, 0.f, 0.f, 0.f));
}

NormalsDiscrepancyElement::NormalsDiscrepancyElement(String const& name) : RenderElement(NAME, name, 0) {}

Rgb NormalsDiscrepancyElement::getElement(ShadeContext const& context, ShadeResult const&) {
    if (!context.primitive) {
        return elementValue(0.f);
    }
    // For unit normals this is 0 where they agree, 1 at a right angle and 2 where they are
    // opposite.
    return elementValue(1.f - dot(context.getGeometryNormal(), context.getShadingNormal()));
}

NormalMapElement::NormalMapElement(String const& name) : RenderElement(NAME, name, 0) {}

Rgb NormalMapElement::getElement(ShadeContext const& context, ShadeResult const&) {
    if (!context.primitive) {
        return elementValue(Float4(0.5f, 0.5f, 1.f, 0.f));
    }
    Dir const s = context.getShadingNormal();
    Dir const n = context.interpolatedNormal;
    // The helper axis must not be nearly parallel to the normal: the cross product would shrink
    // towards zero and the divisions by length below would break down.
    Dir const axis = std::fabs(n.z) > 0.999f ? Dir(1.f, 0.f, 0.f) : Dir(0.f, 0.f, 1.f);
    Dir const t = cross(n, axis);
    Dir const b = cross(t, n);
    Dir const tangent = t / length(t);
    Dir const bitangent = b / length(b);
    // Red holds the bitangent part and green the tangent part. An unperturbed normal gives (0.5,
    // 0.5, 1), the same colour as a miss.
    return elementValue(Float4((dot(s, bitangent) + 1.f) * 0.5f, (dot(s, tangent) + 1.f) * 0.5f,
                               (dot(s, n) + 1.f) * 0.5f, 0.5f));
}

PrimitiveCoordinatesElement::PrimitiveCoordinatesElement(String const& name) : RenderElement(NAME, name, 0) {}

Rgb PrimitiveCoordinatesElement::getElement(ShadeContext const& context, ShadeResult const&) {
    if (!context.primitive) {
        return elementValue(0.f);
    }
    Pos const uvw = context.getLocalCoords();
    return elementValue(Float4(uvw.x, uvw.y, uvw.z, 0.f));
}

MapCoordsElement::MapCoordsElement(String const& name, int const mapChannel)
    : RenderElement(NAME, name, 0), mapChannel(mapChannel) {}

bool MapCoordsElement::saveScnAdditional(IResourceManager&, XmlWriterNode& node) const {
    node.setValue(toStr(mapChannel));
    return true;
}

Rgb MapCoordsElement::getElement(ShadeContext const& context, ShadeResult const&) {
    if (!context.primitive) {
        return elementValue(0.f);
    }
    Pos const coords = context.getMapCoords(mapChannel);
    return elementValue(Float4(coords.x, coords.y, coords.z, 0.f));
}

ZDepthElement::ZDepthElement(String const& name, RenderElementData::ZDepth const& zDepth)
    : RenderElement(NAME, name, 0),
      minimalT(zDepth.minimalT),
      scale(depthScale(zDepth)),
      noHitDepth(zDepth.useNoHitDepth ? zDepth.noHitDepth : std::numeric_limits<float>::infinity()),
      clampToRange(zDepth.clampToRange) {}

bool ZDepthElement::saveScnAdditional(IResourceManager&, XmlWriterNode& node) const {
    node.addChild("minimalT", minimalT);
    // The far bound is rebuilt from the scale, so a widened range is saved as widened: 10 to
    // 10.00005 is written as about 10 to 10.0001. An infinite scale writes the near bound twice.
    node.addChild("maximalT", minimalT + 1.f / scale);
    return true;
}

Rgb ZDepthElement::getElement(ShadeContext const& context, ShadeResult const&) {
    bool const hit = context.primitive != nullptr;
    float const distance = hit ? length(context.getPosition() - context.getRay().origin) : noHitDepth;
    // Near is bright: with a range of 10 to 20, distance 10 gives 1, 15 gives 0.5 and 25 gives
    // -0.5, which is kept unless clamping is on.
    float value = 1.f - (distance - minimalT) * scale;
    // A miss without a set depth is clamped even when clamping is off, because its value would be
    // infinite; with a positive scale it becomes 0.
    if (clampToRange || (!hit && noHitDepth == std::numeric_limits<float>::infinity())) {
        value = std::max(0.f, std::min(1.f, value));
    }
    return elementValue(value);
}

WorldPositionElement::WorldPositionElement(String const& name) : RenderElement(NAME, name, 0) {}

Rgb WorldPositionElement::getElement(ShadeContext const& context, ShadeResult const&) {
    if (!context.primitive) {
        return elementValue(0.f);
    }
    Pos const p = context.getPosition();
    return elementValue(Float4(p.x, p.y, p.z, 0.f));
}

} // namespace Tessra

#pragma once

#include "base/io/FilePath.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "renderer/components/cameras/CameraData.h"
#include "renderer/scene/lights/Sun.h"
#include "renderer/shading/IShadeContext.h"
#include "standalone/parsers/Definitions.h"
#include "standalone/parsers/MtlParserXml.h"
#include "standalone/parsers/NodeNaming.h"

#include <cstdint>

namespace Tessra::Testing {

// A shading point whose hit facts (side, hit type, primitive, instance, material) come from
// public fields; everything else answers neutrally. colorUnMapLinear halves a colour, so its use
// shows in results.
class MapShadeContext final : public IShadeContext {
public:
    HitType hitType() const override { return type; }
    RayType getRayType() const override { return RayType::DIRECT; }
    bool isBacksideHit() const override { return backside; }
    Dir getShadingNormal() const override { return Dir(0.f, 0.f, 1.f); }
    Dir getGeometryNormal() const override { return Dir(0.f, 0.f, 1.f); }
    Ray getRay() const override { return Ray{Pos(), Dir(0.f, 1.f, 0.f)}; }
    void forwardBsdfCos(Dir const&, BsdfComponents&, float& density) const override { density = 0.f; }
    Pos getPosition() const override { return Pos(); }
    float getWeight() const override { return 1.f; }
    float generateRandom() const override { return 0.5f; }
    Vector2 generateRandom2() const override { return Vector2(0.5f, 0.5f); }
    WideRGB shadowTransmission(Pos const&, RayType) const override { return WideRGB(1.f); }
    int getRayDepth() const override { return 0; }
    Pos getLocalCoords() const override { return Pos(); }
    Dir dUvw(int) const override { return Dir(0.f, 0.f, 0.f); }
    Pos getMapCoords(int) const override { return Pos(); }
    float refractionIor() const override { return 1.f; }
    Abstract::Primitive const* getPrimitive() const override { return primitive; }
    std::int64_t getPrimitiveId() const override { return 0; }
    Vector2 unprojectHitpoint() const override { return Vector2(); }
    Pos getCameraPosition() const override { return Pos(); }
    Abstract::InstanceData* getInstanceData() const override { return nullptr; }
    IInstance const* getInstance() const override { return instance; }
    bool trianglePoints(int, StaticArray<Pos, 3>&, StaticArray<Pos, 3>&) const override { return false; }
    Matrix33 bumpBase(int) const override { return Matrix33::IDENTITY; }
    float pixelToWorldRatio(float const pixels) const override { return pixels; }
    AffineTm worldToObjectTm() const override { return AffineTm::IDENTITY; }
    AffineTm objectToWorldTm() const override { return AffineTm::IDENTITY; }
    IMaterial* getMaterial() const override { return material; }
    void* getSourceNode() const override { return nullptr; }
    BoundingBox<Pos> getObjectBbox() const override { return BoundingBox<Pos>(); }
    Pos getPositionRelativeToObj() const override { return Pos(); }
    int getThreadId() const override { return 0; }
    Vector2 unproject(Pos const&) const override { return Vector2(); }
    Rgb colorMap(Rgb const& color) const override { return color; }
    Rgb colorUnMap(Rgb const& color) const override { return color; }
    Rgb colorUnMapLinear(Rgb const& color) const override { return Rgb(color.r * 0.5f, color.g * 0.5f, color.b * 0.5f); }
    float initialExposure() const override { return 1.f; }
    BoundingBox<Pos> sceneBbox() const override { return BoundingBox<Pos>(); }
    Sun const& getSunParams() const override { return sun; }
    CameraData const& getCameraData() const override { return camera; }
    Pixel getImageSize() const override { return Pixel(640, 480); }

    HitType type = HitType::SURFACE;
    bool backside = false;
    Abstract::Primitive const* primitive = nullptr;
    IInstance const* instance = nullptr;
    IMaterial* material = nullptr;
    CameraData camera;
    Sun sun;
};

// A material parser over empty definition tables, for building maps from small XML texts.
class MapBuilder {
public:
    explicit MapBuilder(FilePath const& file = FilePath("lib/maps.mtl"))
        : parser(file, nullptr, nullptr, &naming, &maps, &materials, {}), validator("XML mtl lib", file) {}

    // The colour-or-map node that is the text's top element, read with the default mapping.
    ColorOrMap parse(String const& xml) {
        XmlReaderNode const document(xml);
        return parser.parseMap(validator, *document.getFirstChild(), SharedPtr<UvMapper>());
    }

    NodeNaming naming;
    MapDefinitions maps;
    MaterialDefinitions materials;
    MtlParserXml parser;
    XmlValidator validator;
};

} // namespace Tessra::Testing

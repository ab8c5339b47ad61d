/*
 * Stands in for a shading context in tests that need one without rendering a scene. A test sets
 * the public fields, passes the object as an IShadeContext and can then read lastChannel to see
 * which mapping channel was asked for. The remaining queries return constants, defaults or null
 * pointers, so results depend only on the fields and repeat exactly.
 */
#pragma once

#include "renderer/components/cameras/CameraData.h"
#include "renderer/scene/lights/Sun.h"
#include "renderer/shading/IShadeContext.h"

#include <cstdint>

namespace Tessra::Testing {

// A shading point whose mapping queries answer from public fields, as a context other than the
// per-hit one (such as the displacement context) does. Everything else answers neutrally.
class StubShadeContext final : public IShadeContext {
public:
    HitType hitType() const override { return type; }
    RayType getRayType() const override { return RayType::DIRECT; }
    bool isBacksideHit() const override { return false; }
    // Both normals come from the third column of the matrix that bumpBase returns, so setting
    // frame keeps the three consistent. The identity gives (0, 0, 1).
    Dir getShadingNormal() const override { return frame.column(2); }
    Dir getGeometryNormal() const override { return frame.column(2); }
    Ray getRay() const override { return ray; }
    // Only the density is written; the components keep what the caller put there.
    void forwardBsdfCos(Dir const&, BsdfComponents&, float& density) const override { density = 0.f; }
    Pos getPosition() const override { return position; }
    float getWeight() const override { return 1.f; }
    // A fixed value in the middle of the unit interval makes code that draws random numbers
    // repeatable.
    float generateRandom() const override { return 0.5f; }
    Vector2 generateRandom2() const override { return Vector2(0.5f, 0.5f); }
    WideRGB shadowTransmission(Pos const&, RayType) const override { return WideRGB(1.f); }
    int getRayDepth() const override { return 0; }
    Pos getLocalCoords() const override { return Pos(); }
    // The channel is recorded but does not select anything: one derivative serves all channels.
    Dir dUvw(int const channel) const override {
        lastChannel = channel;
        return uvwDerivative;
    }
    Pos getMapCoords(int const channel) const override {
        lastChannel = channel;
        return mapCoords;
    }
    float refractionIor() const override { return 1.f; }
    // Null here, as for instance, material and source node, so code under test must cope with a
    // point that belongs to no object.
    Abstract::Primitive const* getPrimitive() const override { return nullptr; }
    std::int64_t getPrimitiveId() const override { return 0; }
    Vector2 unprojectHitpoint() const override { return Vector2(); }
    Pos getCameraPosition() const override { return Pos(); }
    Abstract::InstanceData* getInstanceData() const override { return nullptr; }
    IInstance const* getInstance() const override { return nullptr; }
    // Reports failure and leaves both arrays as they were.
    bool trianglePoints(int, StaticArray<Pos, 3>&, StaticArray<Pos, 3>&) const override { return false; }
    Matrix33 bumpBase(int const channel) const override {
        lastChannel = channel;
        return frame;
    }
    // Linear in the pixel count: 3 pixels at a pixelSize of 0.5 are 1.5 world units.
    float pixelToWorldRatio(float const pixels) const override { return pixels * pixelSize; }
    AffineTm worldToObjectTm() const override { return AffineTm::IDENTITY; }
    AffineTm objectToWorldTm() const override { return AffineTm::IDENTITY; }
    IMaterial* getMaterial() const override { return nullptr; }
    void* getSourceNode() const override { return nullptr; }
    BoundingBox<Pos> getObjectBbox() const override { return BoundingBox<Pos>(); }
    Pos getPositionRelativeToObj() const override { return Pos(); }
    int getThreadId() const override { return 0; }
    Vector2 unproject(Pos const&) const override { return Vector2(); }
    Rgb colorMap(Rgb const& color) const override { return color; }
    Rgb colorUnMap(Rgb const& color) const override { return color; }
    Rgb colorUnMapLinear(Rgb const& color) const override { return color; }
    float initialExposure() const override { return 1.f; }
    BoundingBox<Pos> sceneBbox() const override { return BoundingBox<Pos>(); }
    // This and getCameraData return references to members, so they show later changes to the
    // fields and must not outlive the stub.
    Sun const& getSunParams() const override { return sun; }
    CameraData const& getCameraData() const override { return camera; }
    Pixel getImageSize() const override { return Pixel(640, 480); }

    HitType type = HitType::SURFACE;
    Pos mapCoords;
    Pos position;
    Dir uvwDerivative;
    // World size of one pixel.
    float pixelSize = 1.f;
    // Columns: tangent, bitangent, shading normal.
    Matrix33 frame = Matrix33::IDENTITY;
    Ray ray{Pos(), Dir(0.f, 1.f, 0.f)};
    CameraData camera;
    Sun sun;
    // Mutable because the queries that record it are const. It holds the latest channel only, and
    // -1 as long as no mapping query was made, so a test can reset it to -1 between steps.
    mutable int lastChannel = -1;
};

} // namespace Tessra::Testing

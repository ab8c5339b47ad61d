#pragma once

#include "base/math/AffineTm.h"
#include "renderer/shadingContext/IShadeContext.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"

#include <cstdint>

namespace Tessra {

class DisplacedTriangleData;
class GeometryGroup;

namespace Abstract {
class Camera;
}

// A mesh vertex of the displacement pass seen as a shading point, so that any map can be evaluated
// there without a ray, a hit or a render session. Built on the stack for one evaluation; owns
// nothing.
class DisplacementContext final : public IShadeContext {
public:
    // The random generator's starting state: any fixed non-zero value.
    static constexpr std::uint64_t RANDOM_SEED = 0x9E3779B97F4A7C15ull;

    HitType hitType() const override { return HitType::SURFACE; }
    RayType getRayType() const override { return RayType::BASE; }
    bool isBacksideHit() const override { return false; }
    Dir getShadingNormal() const override { return shadingNormal; }
    Dir getGeometryNormal() const override { return geometryNormal; }
    // From the camera position towards the point.
    Ray getRay() const override;
    void forwardBsdfCos(const Dir& direction, BsdfComponents& value, float& density) const override;
    Pos getPosition() const override { return position; }
    float getWeight() const override { return 1.f; }
    float generateRandom() const override;
    Vector2 generateRandom2() const override;
    WideRGB shadowTransmission(const Pos& target, RayType rayType) const override;
    int getRayDepth() const override { return 0; }
    // Not a number: a vertex has no hit on a primitive.
    Pos getLocalCoords() const override;
    // The L1 rate of change of the channel's coordinates per world unit over the base triangle.
    Dir dUvw(int channel) const override;
    // `mapCoords` when set, else the coordinates of the vertex's corner; a channel beyond the group's
    // count reads the last channel.
    Pos getMapCoords(int channel) const override;
    float refractionIor() const override { return 1.52f; }
    Abstract::Primitive const* getPrimitive() const override { return nullptr; }
    std::int64_t getPrimitiveId() const override;
    Vector2 unprojectHitpoint() const override;
    Pos getCameraPosition() const override { return cameraPosition; }
    // Of the group's first instance.
    Abstract::InstanceData* getInstanceData() const override;
    IInstance const* getInstance() const override { return nullptr; }
    bool trianglePoints(int, StaticArray<Pos, 3>&, StaticArray<Pos, 3>&) const override { return false; }
    // A frame around the shading normal; the channel does not matter.
    Matrix33 bumpBase(int channel) const override;
    float pixelToWorldRatio(float pixels) const override;
    AffineTm worldToObjectTm() const override { return objectToWorld.inverse(); }
    AffineTm objectToWorldTm() const override { return objectToWorld; }
    IMaterial* getMaterial() const override { return nullptr; }
    void* getSourceNode() const override;
    // The empty box.
    BoundingBox<Pos> getObjectBbox() const override { return BoundingBox<Pos>::empty(); }
    Pos getPositionRelativeToObj() const override;
    int getThreadId() const override { return threadId; }
    Vector2 unproject(const Pos& point) const override;
    Rgb colorMap(const Rgb& color) const override { return color; }
    Rgb colorUnMap(const Rgb& color) const override { return color; }
    Rgb colorUnMapLinear(const Rgb& color) const override { return color; }
    float initialExposure() const override { return 1.f; }
    BoundingBox<Pos> sceneBbox() const override;
    Sun const& getSunParams() const override;
    CameraData const& getCameraData() const override;
    Pixel getImageSize() const override;

    mutable std::uint64_t randomState = RANDOM_SEED;
    const GeometryGroup* group = nullptr;
    const Abstract::Camera* camera = nullptr;
    Pos cameraPosition;
    std::int32_t threadId = 0;
    AffineTm objectToWorld = AffineTm::IDENTITY;
    // The manager's size limit when maps are filtered, else 0.
    float filterSize = 0.f;
    bool projected = false;
    const DisplacedTriangleData* triangleData = nullptr;
    // Unit, world space.
    Dir shadingNormal;
    Dir geometryNormal;
    // World space.
    Pos position;
    std::int32_t mapIndexBase = -1;
    // Coordinates per channel that replace the lookup through mapIndexBase, or null.
    const Pos* mapCoords = nullptr;
};

} // namespace Tessra

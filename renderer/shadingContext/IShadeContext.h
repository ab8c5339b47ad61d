#pragma once

#include "base/common/Object.h"
#include "base/common/StaticArray.h"
#include "base/math/AffineTm.h"
#include "base/math/Pixel.h"
#include "base/math/Vector2.h"
#include "renderer/shadingContext/BsdfComponents.h"
#include "renderer/shadingContext/HitType.h"
#include "renderer/structs/BoundingBox.h"
#include "renderer/structs/Matrix33.h"
#include "renderer/structs/Ray.h"
#include "renderer/structs/RayType.h"
#include "renderer/structs/Rgb.h"
#include "renderer/structs/WideRGB.h"

#include <cstdint>

namespace Tessra {

class CameraData;
class IInstance;
class IMaterial;
class Sun;

namespace Abstract {
class InstanceData;
class Primitive;
} // namespace Abstract

// The read-only view of one shading point that maps, materials, lights and render elements
// evaluate against. Implementations are never deleted through it.
class IShadeContext : public Object {
public:
    virtual HitType hitType() const = 0;
    virtual RayType getRayType() const = 0;
    virtual bool isBacksideHit() const = 0;
    // Lane 3 carries the first local coordinate.
    virtual Dir getShadingNormal() const = 0;
    // Lane 3 carries the second local coordinate.
    virtual Dir getGeometryNormal() const = 0;
    virtual Ray getRay() const = 0;
    // The scattering value and its density from the incoming ray into the direction.
    virtual void forwardBsdfCos(Dir const& direction, BsdfComponents& value, float& density) const = 0;
    // Lane 3 carries the hit distance.
    virtual Pos getPosition() const = 0;
    virtual float getWeight() const = 0;
    virtual float generateRandom() const = 0;
    virtual Vector2 generateRandom2() const = 0;
    // The transmission from the hit position to the target.
    virtual WideRGB shadowTransmission(Pos const& target, RayType rayType) const = 0;
    virtual int getRayDepth() const = 0;
    // (u, v, 1 - u - v).
    virtual Pos getLocalCoords() const = 0;
    // Per UVW component, the summed magnitude of its world-space derivatives.
    virtual Dir dUvw(int channel) const = 0;
    virtual Pos getMapCoords(int channel) const = 0;
    // At least 1.
    virtual float refractionIor() const = 0;
    virtual Abstract::Primitive const* getPrimitive() const = 0;
    virtual std::int64_t getPrimitiveId() const = 0;
    virtual Vector2 unprojectHitpoint() const = 0;
    // The origin of the path's first ray.
    virtual Pos getCameraPosition() const = 0;
    virtual Abstract::InstanceData* getInstanceData() const = 0;
    virtual IInstance const* getInstance() const = 0;
    // The world corners and per-corner mapping coordinates of the hit triangle; false (and nothing
    // written) when the hit is not a triangle with mapping coordinates.
    virtual bool trianglePoints(int channel, StaticArray<Pos, 3>& corners, StaticArray<Pos, 3>& mapCoords) const = 0;
    // Columns: tangent, bitangent, shading normal.
    virtual Matrix33 bumpBase(int channel) const = 0;
    virtual float pixelToWorldRatio(float pixels) const = 0;
    virtual AffineTm worldToObjectTm() const = 0;
    virtual AffineTm objectToWorldTm() const = 0;
    virtual IMaterial* getMaterial() const = 0;
    virtual void* getSourceNode() const = 0;
    virtual BoundingBox<Pos> getObjectBbox() const = 0;
    // The hit position in the object box, normalised to [0, 1] per axis.
    virtual Pos getPositionRelativeToObj() const = 0;
    virtual int getThreadId() const = 0;
    virtual Vector2 unproject(Pos const& point) const = 0;
    virtual Rgb colorMap(Rgb const& color) const = 0;
    virtual Rgb colorUnMap(Rgb const& color) const = 0;
    virtual Rgb colorUnMapLinear(Rgb const& color) const = 0;
    virtual float initialExposure() const = 0;
    virtual BoundingBox<Pos> sceneBbox() const = 0;
    virtual Sun const& getSunParams() const = 0;
    virtual CameraData const& getCameraData() const = 0;
    virtual Pixel getImageSize() const = 0;

protected:
    IShadeContext() = default;
    IShadeContext(IShadeContext const&) = default;
    IShadeContext& operator=(IShadeContext const&) = default;
    ~IShadeContext() = default;
};

} // namespace Tessra

#pragma once

#include "base/common/Flags.h"
#include "base/common/Optional.h"
#include "base/math/Pixel.h"
#include "renderer/raytracing/MediumStack.h"
#include "renderer/shadingContext/BsdfContext.h"
#include "renderer/shadingContext/CachedLights.h"
#include "renderer/shadingContext/ContextFlag.h"
#include "renderer/shadingContext/HitGeometry.h"
#include "renderer/shadingContext/IShadeContext.h"

#include <cstdint>

namespace Tessra {

class ColorMapping;
struct FrameView;
class GeometryGroup;
class IContextEnvironment;
class RaytracingCore;
class Scene;
class SceneInstance;
class ShadingCore;

namespace Abstract {
class Camera;
class Material;
class PixelSampler;
} // namespace Abstract

// What a shading context and the parts that shade through it read of the frame: set where the
// first context of a path is made and handed on to every context made from it. All null (and an
// empty image) for a context outside a frame.
struct ShadingParts {
    // The parts of the frame view; null without one.
    static ShadingParts of(FrameView const* frame);

    // Hits, shadow rays, the scene box and the shading-normal limits.
    RaytracingCore* raytracingCore = nullptr;
    // Shades the rays that the GI solvers trace from a context.
    ShadingCore* shadingCore = nullptr;
    // The environment's radiance that the maps see (the direct-lighting core).
    IContextEnvironment const* environment = nullptr;
    Abstract::Camera* camera = nullptr;
    // The sun, the camera data and the global medium.
    Scene const* scene = nullptr;
    ColorMapping const* colorMapping = nullptr;
    Pixel imageSize;
};

// One path vertex during rendering: the ray, the hit found for it (in world space once finalised),
// the path state, the media and the BSDF state. A plain value owned by the thread that made it,
// whose fields are written on that thread only: the ray tracing writes the hit, the shading core
// and the path tracer the path state of the contexts they continue a path with; the engines, GI
// solvers and particle tracers start and continue their own paths, and lights and shaders set up
// contexts of their own to evaluate maps through. A part lent a context for one evaluation (a
// layered BSDF, a projection map, the environment lookup) changes a field only for that
// evaluation and puts it back. The maps and shaders outside the core read it through
// IShadeContext.
//
// A context without a primitive and without an instance answers the instance queries with
// identity transforms, an empty box and no data, and the triangle queries with "not a triangle".
// A derived context may replace pixelToWorldRatio (the texel footprint of a light's rasterisation).
class ShadeContext : public IShadeContext {
public:
    // The rayPdf of a ray whose direction was not drawn from a density (camera rays, path starts,
    // delta continuations): far above the density of any glossy lobe, so that the radiance cache
    // treats such a ray as perfectly concentrated.
    static constexpr float UNSAMPLED_RAY_PDF = 1000.f;

    ShadeContext(ShadingParts const& parts, int threadId, Abstract::PixelSampler* sampler = nullptr);

    HitType hitType() const override;
    RayType getRayType() const override { return rayType; }
    bool isBacksideHit() const override { return primitive && hit.backside; }
    Dir getShadingNormal() const override;
    Dir getGeometryNormal() const override;
    Ray getRay() const override { return Ray(ray.origin, ray.direction); }
    void forwardBsdfCos(Dir const& direction, BsdfComponents& value, float& density) const override;
    Pos getPosition() const override;
    float getWeight() const override { return weight; }
    float generateRandom() const override;
    Vector2 generateRandom2() const override;
    WideRGB shadowTransmission(Pos const& target, RayType rayType) const override;
    int getRayDepth() const override { return rayDepth; }
    Pos getLocalCoords() const override;
    Dir dUvw(int channel) const override;
    Pos getMapCoords(int channel) const override;
    float refractionIor() const override;
    Abstract::Primitive const* getPrimitive() const override { return primitive; }
    std::int64_t getPrimitiveId() const override;
    Vector2 unprojectHitpoint() const override;
    Pos getCameraPosition() const override;
    Abstract::InstanceData* getInstanceData() const override;
    IInstance const* getInstance() const override;
    bool trianglePoints(int channel, StaticArray<Pos, 3>& corners, StaticArray<Pos, 3>& mapCoords) const override;
    Matrix33 bumpBase(int channel) const override;
    float pixelToWorldRatio(float pixels) const override;
    AffineTm worldToObjectTm() const override;
    AffineTm objectToWorldTm() const override;
    IMaterial* getMaterial() const override;
    void* getSourceNode() const override;
    BoundingBox<Pos> getObjectBbox() const override;
    Pos getPositionRelativeToObj() const override;
    int getThreadId() const override { return threadId; }
    Vector2 unproject(Pos const& point) const override;
    Rgb colorMap(Rgb const& color) const override;
    Rgb colorUnMap(Rgb const& color) const override;
    Rgb colorUnMapLinear(Rgb const& color) const override;
    float initialExposure() const override;
    BoundingBox<Pos> sceneBbox() const override;
    Sun const& getSunParams() const override;
    CameraData const& getCameraData() const override;
    Pixel getImageSize() const override;

    // The direct-lighting core's radiance of the environment along this context's ray direction,
    // seen from the hit point one bounce deeper (unweighted, no portal density); nothing in a
    // frame without direct lighting.
    Optional<WideRGB> enviroRadianceAlongRay() const;

    std::int32_t rayDepth = 0;
    ShadeContext const* parent = nullptr;
    Abstract::Primitive const* primitive = nullptr;
    Abstract::Material* material = nullptr;
    GeometryGroup const* group = nullptr;
    SceneInstance const* instance = nullptr;
    WideRGB transparency;
    // The interpolated shading normal facing the incoming ray, before perturbation and limiting.
    Dir interpolatedNormal;
    HitGeometry hit;
    LimitedRay ray;
    // What the context reads of the frame the path is traced in.
    ShadingParts parts;
    Abstract::PixelSampler* sampler;
    float time = 0.5f;
    std::int32_t threadId;
    Flags<ContextFlag> flags;
    RayType rayType = RayType::DIRECT;
    float weight = 1.f;
    // The density of the direction that produced the ray; UNSAMPLED_RAY_PDF when it was not drawn
    // from one.
    float rayPdf = UNSAMPLED_RAY_PDF;
    MediumStack media;
    WideRGB throughput{1.f, 1.f, 1.f};
    BsdfContext bsdf;
    // At a medium scattering point: whether it lies in the medium behind the surface.
    bool scatterBehind = false;
    // The direct solvers' scratch for this point; newPoint() whenever the context moves to another
    // point. Written through const contexts by the solvers' const queries.
    mutable CachedLights cachedLights;

private:
    // The instance transforms at the context's time; identities without an instance.
    void transformsAt(AffineTm& worldToObject, AffineTm& objectToWorld) const;
    // The world corners of a hit triangle with mapping coordinates, with the channel's mapping
    // coordinate of each corner; false for anything else.
    bool triangleCorners(int channel, Pos (&corners)[3], Pos (&mapCoords)[3]) const;
    // The mapping coordinate of a corner for the channel, every index clamped into its array;
    // false when the group has no mapping coordinates.
    bool cornerMapCoord(int corner, int channel, Pos& mapCoord) const;
};

} // namespace Tessra

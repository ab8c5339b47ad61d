#pragma once

#include "renderer/cameras/Camera.h"
#include "renderer/colorMapping/ColorMapping.h"
#include "renderer/materials/NativeMtl.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/Scene.h"

namespace Tessra::Testing {

// A camera whose image plane is the world's xy plane: a point is seen at the image position
// (x, y), whatever its depth.
class ImagePlaneCamera : public Abstract::Camera {
public:
    Vector2 unproject(float, Pos const& point, Vector2 const&) const override { return Vector2(point.x, point.y); }
    void getRays(Iterator<float const>, Iterator<Vector2 const>, Iterator<Vector2 const>, int, Iterator<WideRGB>,
                 Iterator<LimitedRay>) const override {}
    WideRGB sensorResponse(float, Pos const&, Vector2 const&, Ray&, Vector2&) const override { return WideRGB(); }
    bool isPerspective() const override { return false; }
    float pixelToWorldRatio(float, Pos const&, Dir const*, float) const override { return 1.f; }
    bool intersectsFrustum(float, BoundingBox<Pos> const&) const override { return true; }
};

// The parts of a frame whose camera looks at the xy plane, with an image of 200 x 100 pixels and
// no environment (a test points parts.environment at its own).
class ImagePlaneSession {
public:
    ImagePlaneSession() {
        parts.raytracingCore = &core;
        parts.camera = &camera;
        parts.scene = &scene;
        parts.colorMapping = &colorMapping;
        parts.imageSize = Pixel(200, 100);
    }

    // A shading point at the position that carries a material but no primitive: it is shaded
    // where it lies, not as the environment.
    ShadeContext pointAt(Pos const& position) {
        ShadeContext context(parts, 0);
        context.material = &material;
        context.hit.setPosition(position);
        context.ray.origin = Pos(position.x, position.y, 10.f);
        context.ray.direction = Dir(0.f, 0.f, -1.f);
        return context;
    }

    // A ray that left the scene: it is looked up where origin + direction lies.
    ShadeContext escapedRay(Pos const& origin, Dir const& direction) {
        ShadeContext context(parts, 0);
        context.ray.origin = origin;
        context.ray.direction = direction;
        return context;
    }

    Scene scene;
    RaytracingCore core;
    ImagePlaneCamera camera;
    ColorMapping colorMapping;
    ShadingParts parts;
    NativeMtl material{NativeMtlData(), ShadowCatcherMode::Ordinary};
};

} // namespace Tessra::Testing

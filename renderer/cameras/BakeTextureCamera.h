#pragma once

#include "base/common/Array.h"
#include "base/common/AutoPtr.h"
#include "renderer/cameras/Camera.h"
#include "renderer/cameras/CameraData.h"
#include "renderer/cameras/UvBvh.h"

namespace Tessra {

// Renders a texture instead of a view: image position (x, y) is the texture coordinate
// (x / width, y / height); the UV triangle that covers it (or the nearest one within the edge
// padding) gives a surface point and normal, and the ray starts just above that point and looks
// straight down onto it. Projections, sensor responses, footprints and culling come from a
// perspective camera at the description's origin looking at its target.
class BakeTextureCamera : public Abstract::Camera {
public:
    BakeTextureCamera(Pixel imageSize, CameraData const& data);

    // A texel that no triangle covers gets weight 0 and a ray that hits nothing.
    void getRays(Iterator<float const> times, Iterator<Vector2 const> imagePositions, Iterator<Vector2 const> lensSamples,
                 int count, Iterator<WideRGB> weights, Iterator<LimitedRay> rays) const override;

    Vector2 unproject(float time, Pos const& point, Vector2 const& lensSample) const override {
        return mViewCamera->unproject(time, point, lensSample);
    }

    WideRGB sensorResponse(float time, Pos const& point, Vector2 const& lensSample, Ray& ray,
                           Vector2& imagePosition) const override {
        return mViewCamera->sensorResponse(time, point, lensSample, ray, imagePosition);
    }

    bool isPerspective() const override { return false; }

    float pixelToWorldRatio(float time, Pos const& point, Dir const* normal, float fallback) const override {
        return mViewCamera->pixelToWorldRatio(time, point, normal, fallback);
    }

    bool intersectsFrustum(float time, BoundingBox<Pos> const& box) const override {
        return mViewCamera->intersectsFrustum(time, box);
    }

private:
    Array<CameraData::BakeTriangle> mTriangles;
    // The edge padding in texture-coordinate units.
    float mPadding;
    UvBvh mTree;
    AutoPtr<Abstract::Camera> mViewCamera;
};

// The point itself when it lies in the triangle's UV triangle or on its border; otherwise the point
// nearest to it on the first edge (in the order uv0-uv1, uv1-uv2, uv2-uv0) that has it on its outer
// side. The triangle's winding does not matter.
Vector2 computeClosestTrianglePoint(CameraData::BakeTriangle const& triangle, Vector2 const& point) noexcept;

} // namespace Tessra

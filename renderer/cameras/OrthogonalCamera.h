#pragma once

#include "base/common/Array.h"
#include "renderer/cameras/Camera.h"
#include "renderer/cameras/CameraData.h"
#include "renderer/cameras/FrustumPlane.h"
#include "renderer/structs/AnimatedType.h"

namespace Tessra {

// The orthographic camera: parallel rays leave an image plane perpendicular to the view direction,
// one ray per image position. Everything is derived per key of the description's origin when the
// camera is made; the queries only interpolate.
class OrthogonalCamera : public Abstract::Camera {
public:
    // With `orthoInfinite` set and a scene box given, the rays start behind the whole scene and are
    // not limited; without a box the flag only drops the image-plane frustum plane.
    OrthogonalCamera(Pixel imageSize, Bucket const& bucket, CameraData const& data, BoundingBox<Pos> const* sceneBox);

    void getRays(Iterator<float const> times, Iterator<Vector2 const> imagePositions, Iterator<Vector2 const> lensSamples,
                 int count, Iterator<WideRGB> weights, Iterator<LimitedRay> rays) const override;

    // The point projected along the view direction onto the image plane; points behind the plane
    // project as well. A view without extent gives (+infinity, +infinity).
    Vector2 unproject(float time, Pos const& point, Vector2 const& lensSample) const override;

    // The ray from the point's foot on the image plane along the view direction, with importance
    // 1 / (area of the image plane) in every channel, or 0 when the point has no image position.
    WideRGB sensorResponse(float time, Pos const& point, Vector2 const& lensSample, Ray& ray,
                           Vector2& imagePosition) const override;

    bool isPerspective() const override { return false; }

    float pixelToWorldRatio(float time, Pos const& point, Dir const* normal, float fallback) const override;

    bool intersectsFrustum(float time, BoundingBox<Pos> const& box) const override;

private:
    // The image position (a, b) with corner + a * pixelStepX + b * pixelStepY the foot of the point
    // on the image plane at time t.
    Vector2 imagePosition(float time, Pos const& point) const noexcept;

    AnimatedType<Dir> mDirection;
    AnimatedType<Pos> mCorner;
    AnimatedType<Dir> mPixelStepX;
    AnimatedType<Dir> mPixelStepY;
    AnimatedType<float> mImagePlaneArea;
    float mPixelCount;
    float mNearLimit;
    float mFarLimit;
    // The four sides and, unless the view is infinite, the image plane.
    Array<AnimatedType<FrustumPlane>> mFrustumPlanes;
};

} // namespace Tessra

#pragma once

#include "renderer/components/cameras/Camera.h"
#include "renderer/components/cameras/CameraData.h"
#include "renderer/components/cameras/PanoramaFrame.h"
#include "renderer/structs/AnimatedType.h"
#include "renderer/structs/Matrix33.h"

namespace Tessra {

// The full sphere of directions around the camera position as a latitude-longitude panorama: x runs
// once around the up axis starting behind the camera, y from straight down (the first row) to
// straight up (the last); the image centre looks forward.
class SphericalCamera : public Abstract::Camera {
public:
    SphericalCamera(Pixel imageSize, Bucket const& bucket, CameraData const& data);

    void getRays(Iterator<float const> times, Iterator<Vector2 const> imagePositions, Iterator<Vector2 const> lensSamples,
                 int count, Iterator<WideRGB> weights, Iterator<LimitedRay> rays) const override;

    Vector2 unproject(float time, Pos const& point, Vector2 const& lensSample) const override;

    // The importance is 1 / (pixel count x solid angle of a pixel) in the point's direction, clamped
    // near the poles.
    WideRGB sensorResponse(float time, Pos const& point, Vector2 const& lensSample, Ray& ray,
                           Vector2& imagePosition) const override;

    bool isPerspective() const override { return true; }

    float pixelToWorldRatio(float time, Pos const& point, Dir const* normal, float fallback) const override;

    bool intersectsFrustum(float, BoundingBox<Pos> const&) const override { return true; }

private:
    // The polar angle and azimuth of the direction from the camera to the point.
    Vector2 anglesOf(float time, Pos const& point) const noexcept;

    // The image position of the polar angle (x) and azimuth (y).
    Vector2 imagePositionOf(Vector2 const& angles) const noexcept;

    AnimatedType<Pos> mOrigin;
    AnimatedType<Matrix33> mFrame;
    float mNearLimit;
    float mFarLimit;
    float mAnglePerPixel;
    Panorama::Region mRegion;
};

} // namespace Tessra

#pragma once

#include "renderer/components/cameras/Camera.h"
#include "renderer/components/cameras/CameraData.h"
#include "renderer/components/cameras/PanoramaFrame.h"
#include "renderer/structs/AnimatedType.h"
#include "renderer/structs/Matrix33.h"

namespace Tessra {

// A stereo latitude-longitude panorama for headsets: the rows up to the middle of the image hold the
// full panorama of the eye displaced along +right, the rows above it that of the other eye. Each ray
// starts half the eye separation beside the camera position, perpendicular to its own direction, so
// every viewing direction has correct stereo; the separation fades out towards the poles.
class VrCamera : public Abstract::Camera {
public:
    VrCamera(Pixel imageSize, Bucket const& bucket, CameraData const& data);

    void getRays(Iterator<float const> times, Iterator<Vector2 const> imagePositions, Iterator<Vector2 const> lensSamples,
                 int count, Iterator<WideRGB> weights, Iterator<LimitedRay> rays) const override;

    // The position in the first eye's panorama of the direction from the camera position (the point
    // between the eyes) to the point.
    Vector2 unproject(float time, Pos const& point, Vector2 const& lensSample) const override;

    // The ray from the camera position towards the point, the point's image position as unproject
    // gives it, and the importance 1 / (pixel count x solid angle of a pixel) at that position,
    // clamped near the poles.
    WideRGB sensorResponse(float time, Pos const& point, Vector2 const& lensSample, Ray& ray,
                           Vector2& imagePosition) const override;

    bool isPerspective() const override { return true; }

    float pixelToWorldRatio(float time, Pos const& point, Dir const* normal, float fallback) const override;

    bool intersectsFrustum(float, BoundingBox<Pos> const&) const override { return true; }

private:
    // The polar angle and azimuth of the direction from the camera position to the point.
    Vector2 anglesOf(float time, Pos const& point) const noexcept;

    // The image position in the first eye's panorama of the polar angle (x) and azimuth (y).
    Vector2 imagePositionOf(Vector2 const& angles) const noexcept;

    AnimatedType<Pos> mOrigin;
    // The unit up vector of the eye offsets.
    AnimatedType<Dir> mRoll;
    AnimatedType<Matrix33> mFrame;
    float mNearLimit;
    float mFarLimit;
    float mAnglePerPixel;
    float mConvergenceDistance;
    float mEyeSeparation;
    float mPivotOffset;
    Panorama::Region mRegion;
};

} // namespace Tessra

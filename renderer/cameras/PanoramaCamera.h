#pragma once

#include "renderer/cameras/Camera.h"
#include "renderer/cameras/CameraData.h"
#include "renderer/cameras/PanoramaFrame.h"
#include "renderer/structs/AnimatedType.h"
#include "renderer/structs/Matrix33.h"

namespace Tessra {

// What the panorama cameras (spherical, VR and cylindrical) share: rays fan out from the camera
// position in every direction, measured in the camera's local frame, and the output image covers
// a region of the full panorama frame. Built once per frame, then only read.
class PanoramaCamera : public Abstract::Camera {
public:
    bool isPerspective() const override { return true; }

protected:
    // The frame's local z axis points as `localZ` says about the roll vector `roll` of the description.
    PanoramaCamera(Pixel imageSize, Bucket const& bucket, CameraData const& data, AnimatedType<Dir> const& roll,
                   Panorama::LocalZ localZ);

    // The unit direction from the camera position to the point, in the local frame at the time.
    Dir localDirectionTo(float time, Pos const& point) const noexcept {
        return Panorama::toLocal(mFrame.evaluate(time), normalize(point - mOrigin.evaluate(time)));
    }

    // The ray from the camera position towards the point.
    Ray rayTowards(float time, Pos const& point) const noexcept {
        Pos const origin = mOrigin.evaluate(time);
        return Ray(origin, normalize(point - origin));
    }

    // The world size of a pixel that subtends `pixelAngle` at a point `distance` away along `offset`
    // from the camera: with a normal, grown where the surface is seen at a grazing angle, by at most
    // 1 / MIN_FOOTPRINT_COSINE.
    static float footprint(Dir const& offset, float distance, Dir const* normal, float pixelAngle) noexcept;

    // A grazing view grows a pixel's footprint by at most the reciprocal of this.
    static constexpr float MIN_FOOTPRINT_COSINE = 0.2f;

    AnimatedType<Pos> mOrigin;
    AnimatedType<Matrix33> mFrame;
    float mNearLimit;
    float mFarLimit;
    Panorama::Region mRegion;
};

// A latitude-longitude panorama: x runs once around the up axis starting behind the camera, y from
// straight down to straight up over `polarSpan` (in angle) of full-frame rows per pi, so that a
// polar span of pi fills the image with one panorama and one of 2 pi fills half the image. It sees
// everything, so every box meets its frustum.
class LatLongCamera : public PanoramaCamera {
public:
    // The image position of the direction from the camera position to the point (in the first
    // panorama of the image).
    Vector2 unproject(float time, Pos const& point, Vector2 const& lensSample) const override;

    // The ray from the camera position towards the point, the point's image position as unproject
    // gives it, and the importance 1 / (pixel count x solid angle of a pixel) at that position,
    // clamped near the poles.
    WideRGB sensorResponse(float time, Pos const& point, Vector2 const& lensSample, Ray& ray,
                           Vector2& imagePosition) const override;

    bool intersectsFrustum(float, BoundingBox<Pos> const&) const override { return true; }

protected:
    LatLongCamera(Pixel imageSize, Bucket const& bucket, CameraData const& data, float polarSpan);

    // The polar angle and azimuth of the direction from the camera position to the point.
    Vector2 anglesOf(float time, Pos const& point) const noexcept;

    // The image position of the polar angle (x) and azimuth (y).
    Vector2 imagePositionOf(Vector2 const& angles) const noexcept;

    // The angle that one pixel subtends on average over the sphere.
    float mAnglePerPixel;
    float mPolarSpan;
};

} // namespace Tessra

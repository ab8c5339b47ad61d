/*
 * Maps between world points and positions on a latitude-longitude image. A point becomes a unit
 * direction in the camera's local frame, then a polar angle and azimuth, then a full-frame
 * position, and finally an image position through the region. unproject and sensorResponse share
 * that chain, so they agree on where a point lands.
 */
#include "renderer/cameras/PanoramaCamera.h"

#include "renderer/cameras/CameraMath.h"
#include "renderer/cameras/CameraWeight.h"

#include <cmath>

namespace Tessra {

using Panorama::PI;
using Panorama::TWO_PI;

PanoramaCamera::PanoramaCamera(Pixel const imageSize, Bucket const& bucket, CameraData const& data,
                               AnimatedType<Dir> const& roll, Panorama::LocalZ const localZ)
    : Camera(imageSize, bucket),
      mOrigin(data.origin),
      mFrame(Panorama::framesOf(data, roll, localZ)),
      mNearLimit(data.minT),
      mFarLimit(data.maxT),
      mRegion(imageSize, data) {}

float PanoramaCamera::footprint(Dir const& offset, float const distance, Dir const* const normal,
                                float const pixelAngle) noexcept {
    float cosine = 1.f;
    if (normal) {
        // The root softens the growth: a cosine of 0.25 enlarges the footprint twofold, not
        // fourfold.
        cosine = std::fmax(MIN_FOOTPRINT_COSINE, Detail::sqrtApprox(std::fabs(dot(offset / distance, *normal))));
    }
    return distance * pixelAngle / cosine;
}

// The angle per pixel is the root of a 2 pi by pi frame shared among the pixels: a 2000 x 1000
// image gives pi / 1000.
LatLongCamera::LatLongCamera(Pixel const imageSize, Bucket const& bucket, CameraData const& data, float const polarSpan)
    : PanoramaCamera(imageSize, bucket, data, data.sphericalRoll, Panorama::LocalZ::Down),
      mAnglePerPixel(TWO_PI / std::sqrt(2.f * float(imageSize.x) * float(imageSize.y))),
      mPolarSpan(polarSpan) {}

Vector2 LatLongCamera::anglesOf(float const time, Pos const& point) const noexcept {
    return Panorama::latLongAngles(localDirectionTo(time, point));
}

Vector2 LatLongCamera::imagePositionOf(Vector2 const& angles) const noexcept {
    // With a 2000 x 1000 image and a polar span of pi, the angles (pi / 2, pi) land at (1000, 500)
    // in the full frame.
    return mRegion.toImage({float(mImageSize.x) * angles.y / TWO_PI, float(mImageSize.y) * angles.x / mPolarSpan});
}

Vector2 LatLongCamera::unproject(float const time, Pos const& point, Vector2 const&) const {
    return imagePositionOf(anglesOf(time, point));
}

WideRGB LatLongCamera::sensorResponse(float const time, Pos const& point, Vector2 const&, Ray& ray,
                                      Vector2& imagePosition) const {
    ray = rayTowards(time, point);
    Vector2 const angles = anglesOf(time, point);
    imagePosition = imagePositionOf(angles);
    // A full-frame pixel spans polarSpan / H in polar angle and 2 pi / W in azimuth, a solid angle of
    // sin(theta) polarSpan 2 pi / (W H); the region shrinks both.
    float const sine = std::fmax(std::sin(angles.x), 1e-6f);
    // The pixel count cancels the W H of the solid angle, so the image size drops out.
    return uniformWeight(1.f / (sine * (TWO_PI * mPolarSpan) * mRegion.size.x * mRegion.size.y));
}

} // namespace Tessra

/*
 * Maps between image positions and directions on the full sphere. getRays goes from the image
 * through the region and two angles to a world ray; anglesOf and imagePositionOf go the opposite
 * way, and unproject and sensorResponse are built on them. Both ways must use the same frame,
 * region and angle convention, or a point would not project back to the position whose ray hits
 * it. Lens samples play no part, since the rays at a given time share one origin.
 */
#include "renderer/components/cameras/SphericalCamera.h"

#include "renderer/components/cameras/CameraMath.h"
#include "renderer/components/cameras/CameraWeight.h"

#include <cmath>

namespace Tessra {

using Panorama::PI;
using Panorama::TWO_PI;

// The angle per pixel is the geometric mean of a pixel's azimuth step 2 pi / W and polar step pi /
// H. For 2000 x 1000 both are 2 pi / 2000, about 0.00314 radians.
SphericalCamera::SphericalCamera(Pixel const imageSize, Bucket const& bucket, CameraData const& data)
    : Camera(imageSize, bucket),
      mOrigin(data.origin),
      mFrame(Panorama::framesOf(data, data.sphericalRoll, Panorama::LocalZ::Down)),
      mNearLimit(data.minT),
      mFarLimit(data.maxT),
      mAnglePerPixel(TWO_PI / std::sqrt(2.f * float(imageSize.x) * float(imageSize.y))),
      mRegion(imageSize, data) {}

void SphericalCamera::getRays(Iterator<float const> const times, Iterator<Vector2 const> const imagePositions,
                              Iterator<Vector2 const>, int const count, Iterator<WideRGB> const weights,
                              Iterator<LimitedRay> const rays) const {
    float const w = float(mImageSize.x);
    float const h = float(mImageSize.y);
    for (int i = 0; i < count; ++i) {
        float const t = times[i];
        Vector2 const frame = mRegion.toFrame(imagePositions[i]);
        Dir const local = Panorama::latLongDirection(frame.y / h * PI, frame.x / w * TWO_PI);
        rays[i] = LimitedRay(Ray(mOrigin.evaluate(t), mFrame.evaluate(t) * local), mNearLimit, mFarLimit);
        weights[i] = unitWeight();
    }
}

Vector2 SphericalCamera::anglesOf(float const time, Pos const& point) const noexcept {
    Dir const direction = normalize(point - mOrigin.evaluate(time));
    return Panorama::latLongAngles(Panorama::toLocal(mFrame.evaluate(time), direction));
}

// The components swap roles here: the azimuth in y drives the image's x, and the polar angle in x
// its y.
Vector2 SphericalCamera::imagePositionOf(Vector2 const& angles) const noexcept {
    return mRegion.toImage({float(mImageSize.x) * angles.y / TWO_PI, float(mImageSize.y) * angles.x / PI});
}

Vector2 SphericalCamera::unproject(float const time, Pos const& point, Vector2 const&) const {
    return imagePositionOf(anglesOf(time, point));
}

WideRGB SphericalCamera::sensorResponse(float const time, Pos const& point, Vector2 const&, Ray& ray,
                                        Vector2& imagePosition) const {
    Pos const origin = mOrigin.evaluate(time);
    ray = Ray(origin, normalize(point - origin));
    Vector2 const angles = anglesOf(time, point);
    imagePosition = imagePositionOf(angles);
    // A full-frame pixel spans pi / H in polar angle and 2 pi / W in azimuth; the region shrinks both.
    float const sine = std::fmax(std::sin(angles.x), 1e-6f);
    // At the horizon the sine is 1, so a region of size 1 by 1 gives 1 / (2 pi^2), about 0.051.
    // The clamped sine keeps the division finite at the poles.
    return uniformWeight(1.f / (sine * (2.f * PI * PI) * mRegion.size.x * mRegion.size.y));
}

float SphericalCamera::pixelToWorldRatio(float const time, Pos const& point, Dir const* const normal, float) const {
    Dir const offset = point - mOrigin.evaluate(time);
    float const distance = Detail::sqrtApprox(dot(offset, offset));
    float cosine = 1.f;
    if (normal) {
        // The square root softens the growth at slanted angles: a cosine of 0.25 only doubles the
        // length. The floor of 0.2 limits it to five times, and the absolute value treats both
        // sides of the surface alike.
        cosine = std::fmax(0.2f, Detail::sqrtApprox(std::fabs(dot(offset / distance, *normal))));
    }
    return distance * mAnglePerPixel / cosine;
}

} // namespace Tessra

/*
 * Turns image positions into the rays of a full-sphere panorama: a position is mapped to the full
 * frame, then to two angles, then to a local direction that the camera frame at the sample's time
 * rotates into world space, with lens samples ignored.
 */
#include "renderer/cameras/SphericalCamera.h"

#include "renderer/cameras/CameraMath.h"
#include "renderer/cameras/CameraWeight.h"

namespace Tessra {

using Panorama::PI;
using Panorama::TWO_PI;

SphericalCamera::SphericalCamera(Pixel const imageSize, Bucket const& bucket, CameraData const& data)
    : LatLongCamera(imageSize, bucket, data, PI) {}

void SphericalCamera::getRays(Iterator<float const> const times, Iterator<Vector2 const> const imagePositions,
                              Iterator<Vector2 const>, int const count, Iterator<WideRGB> const weights,
                              Iterator<LimitedRay> const rays) const {
    float const w = float(mImageSize.x);
    float const h = float(mImageSize.y);
    for (int i = 0; i < count; ++i) {
        float const t = times[i];
        Vector2 const frame = mRegion.toFrame(imagePositions[i]);
        // The middle of the frame, (w / 2, h / 2), gives polar angle PI / 2 and azimuth PI: the
        // horizon, straight ahead.
        Dir const local = Panorama::latLongDirection(frame.y / h * PI, frame.x / w * TWO_PI);
        rays[i] = LimitedRay(Ray(mOrigin.evaluate(t), mFrame.evaluate(t) * local), mNearLimit, mFarLimit);
        weights[i] = unitWeight();
    }
}

float SphericalCamera::pixelToWorldRatio(float const time, Pos const& point, Dir const* const normal, float) const {
    Dir const offset = point - mOrigin.evaluate(time);
    return footprint(offset, Detail::sqrtApprox(dot(offset, offset)), normal, mAnglePerPixel);
}

} // namespace Tessra

#include "renderer/cameras/VrCamera.h"

#include "renderer/cameras/CameraMath.h"
#include "renderer/cameras/CameraWeight.h"

#include <cmath>
#include <limits>

namespace Tessra {

using Panorama::PI;
using Panorama::TWO_PI;

namespace {

// The eye separation fades out over the directions whose cosine with the up axis exceeds this:
// within 60 degrees of either pole.
constexpr float FADE_START_COSINE = 0.5f;

// The roll vector with every key and the static value made unit length, so that its dot product
// with a ray direction is a cosine.
AnimatedType<Dir> unitRoll(AnimatedType<Dir> roll) {
    roll.staticValue() = normalize(roll.staticValue());
    for (Dir& key : roll.samples()) {
        key = normalize(key);
    }
    return roll;
}

} // namespace

VrCamera::VrCamera(Pixel const imageSize, Bucket const& bucket, CameraData const& data)
    : LatLongCamera(imageSize, bucket, data, TWO_PI),
      mRoll(unitRoll(data.sphericalRoll)),
      mConvergenceDistance(data.vrConvergenceDistance),
      mEyeSeparation(data.vrEyeSeparation),
      mPivotOffset(data.vrPivotOffset) {}

void VrCamera::getRays(Iterator<float const> const times, Iterator<Vector2 const> const imagePositions,
                       Iterator<Vector2 const>, int const count, Iterator<WideRGB> const weights,
                       Iterator<LimitedRay> const rays) const {
    float const w = float(mImageSize.x);
    float const h = float(mImageSize.y);
    float const half = float(mImageSize.y / 2);
    for (int i = 0; i < count; ++i) {
        // The image holds the two eyes one above the other, each a full latitude-longitude panorama.
        float const t = times[i];
        Vector2 const frame = mRegion.toFrame(imagePositions[i]);
        bool const secondEye = frame.y > half;
        float const theta = secondEye ? (2.f * frame.y - h) / h * PI : 2.f * frame.y / h * PI;
        float const eyeSign = secondEye ? -0.5f : 0.5f;
        Dir direction = mFrame.evaluate(t) * Panorama::latLongDirection(theta, frame.x / w * TWO_PI);

        // Each eye sits half the separation to its side of the centre, across the view direction;
        // towards the poles the separation fades out so that the eyes meet there.
        Pos origin = mOrigin.evaluate(t);
        Dir const up = mRoll.evaluate(t);
        float const cosine = std::fabs(dot(up, direction));
        if (cosine < 1.f) {
            Dir const side = normalize(cross(direction, up));
            float fade = 1.f;
            if (cosine >= FADE_START_COSINE) {
                float const towardsPole = 2.f * cosine - 1.f;
                float const square = towardsPole * towardsPole;
                fade = Detail::sqrtApprox(1.f - square * square);
            }
            Dir const eyeOffset = side * (eyeSign * fade * mEyeSeparation);
            origin = origin + eyeOffset;
            if (mPivotOffset != 0.f) {
                origin = origin + cross(up, side) * mPivotOffset;
            }
            // A finite convergence distance turns both eyes towards the point at that distance.
            if (mConvergenceDistance < std::numeric_limits<float>::infinity()) {
                direction = normalize(direction * mConvergenceDistance - eyeOffset);
            }
        }
        rays[i] = LimitedRay(Ray(origin, direction), mNearLimit, mFarLimit);
        weights[i] = unitWeight();
    }
}

float VrCamera::pixelToWorldRatio(float const time, Pos const& point, Dir const* const normal, float) const {
    Dir const offset = point - mOrigin.evaluate(time);
    return footprint(offset, length(offset), normal, mAnglePerPixel);
}

} // namespace Tessra

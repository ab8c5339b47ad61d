/*
 * Turns positions in an image that stacks two eye panoramas into world rays, and world points back
 * into image positions. The constructor copies or derives what is needed from the camera data, and
 * the const methods evaluate the animated origin, roll and frame at the time they are given.
 * getRays shifts each ray to its eye, whereas unproject and sensorResponse share anglesOf and
 * imagePositionOf, which measure from the unshifted camera position and answer in the first eye's
 * panorama.
 */
#include "renderer/components/cameras/VrCamera.h"

#include "renderer/components/cameras/CameraMath.h"
#include "renderer/components/cameras/CameraWeight.h"

#include <cmath>
#include <limits>

namespace Tessra {

using Panorama::PI;
using Panorama::TWO_PI;

namespace {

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
    : Camera(imageSize, bucket),
      mOrigin(data.origin),
      mRoll(unitRoll(data.sphericalRoll)),
      mFrame(Panorama::framesOf(data, data.sphericalRoll, Panorama::LocalZ::Down)),
      mNearLimit(data.minT),
      mFarLimit(data.maxT),
      mAnglePerPixel(TWO_PI / std::sqrt(2.f * float(imageSize.x) * float(imageSize.y))),
      mConvergenceDistance(data.vrConvergenceDistance),
      mEyeSeparation(data.vrEyeSeparation),
      mPivotOffset(data.vrPivotOffset),
      mRegion(imageSize, data) {}

// Writes one ray and a unit weight for each of the count entries. The lens samples are ignored, so
// each ray starts at a single point for its time and image position.
void VrCamera::getRays(Iterator<float const> const times, Iterator<Vector2 const> const imagePositions,
                       Iterator<Vector2 const>, int const count, Iterator<WideRGB> const weights,
                       Iterator<LimitedRay> const rays) const {
    float const w = float(mImageSize.x);
    float const h = float(mImageSize.y);
    float const half = float(mImageSize.y / 2);
    for (int i = 0; i < count; ++i) {
        float const t = times[i];
        Vector2 const frame = mRegion.toFrame(imagePositions[i]);
        bool const secondEye = frame.y > half;
        // Each half of the height runs over the polar range 0 to pi again. With h = 1000, y = 250
        // and y = 750 both give pi / 2, the first for one eye and the second for the other.
        float const theta = secondEye ? (2.f * frame.y - h) / h * PI : 2.f * frame.y / h * PI;
        float const eyeSign = secondEye ? -0.5f : 0.5f;
        Dir direction = mFrame.evaluate(t) * Panorama::latLongDirection(theta, frame.x / w * TWO_PI);

        Pos origin = mOrigin.evaluate(t);
        Dir const up = mRoll.evaluate(t);
        float const cosine = std::fabs(dot(up, direction));
        // Straight along the roll vector the cross product is zero and has no direction to
        // normalize, so such a ray keeps the camera position and its own direction.
        if (cosine < 1.f) {
            Dir const side = normalize(cross(direction, up));
            float fade = 1.f;
            // Within 60 degrees of either pole the offset shrinks smoothly: cosine 0.5 gives fade
            // 1, 0.75 gives about 0.97 and 1 gives 0, so there is no jump where the fade begins.
            if (cosine >= 0.5f) {
                float const towardsPole = 2.f * cosine - 1.f;
                float const square = towardsPole * towardsPole;
                fade = Detail::sqrtApprox(1.f - square * square);
            }
            Dir const eyeOffset = side * (eyeSign * fade * mEyeSeparation);
            origin = origin + eyeOffset;
            if (mPivotOffset != 0.f) {
                // The cross product is the viewing direction with its part along up removed, at
                // unit length, so the origin moves forwards or backwards at a constant height.
                origin = origin + cross(up, side) * mPivotOffset;
            }
            // Re-aims the ray from the displaced eye at the point this far along the undisplaced
            // direction, where both eyes' rays then meet. An infinite distance must skip this,
            // since normalizing an infinite vector gives NaN; the eyes' rays stay parallel.
            if (mConvergenceDistance < std::numeric_limits<float>::infinity()) {
                direction = normalize(direction * mConvergenceDistance - eyeOffset);
            }
        }
        rays[i] = LimitedRay(Ray(origin, direction), mNearLimit, mFarLimit);
        weights[i] = unitWeight();
    }
}

Vector2 VrCamera::anglesOf(float const time, Pos const& point) const noexcept {
    Dir const direction = normalize(point - mOrigin.evaluate(time));
    return Panorama::latLongAngles(Panorama::toLocal(mFrame.evaluate(time), direction));
}

Vector2 VrCamera::imagePositionOf(Vector2 const& angles) const noexcept {
    // Inverse of the first eye's mapping in getRays: with a height of 1000, a polar angle of pi /
    // 2 gives row 250.
    return mRegion.toImage({float(mImageSize.x) * angles.y / TWO_PI, float(mImageSize.y) * angles.x / TWO_PI});
}

Vector2 VrCamera::unproject(float const time, Pos const& point, Vector2 const&) const {
    return imagePositionOf(anglesOf(time, point));
}

WideRGB VrCamera::sensorResponse(float const time, Pos const& point, Vector2 const&, Ray& ray,
                                 Vector2& imagePosition) const {
    Pos const origin = mOrigin.evaluate(time);
    ray = Ray(origin, normalize(point - origin));
    Vector2 const angles = anglesOf(time, point);
    imagePosition = imagePositionOf(angles);
    // Each eye's panorama is H / 2 rows high, so a full-frame pixel spans 2 pi / H in polar angle
    // and 2 pi / W in azimuth; the region shrinks both.
    float const sine = std::fmax(std::sin(angles.x), 1e-6f);
    // The pixel count cancels the W and H of the pixel's solid angle, which leaves 4 pi squared.
    // At the equator with both region sizes 1 the result is about 0.025.
    return uniformWeight(1.f / (sine * (4.f * PI * PI) * mRegion.size.x * mRegion.size.y));
}

float VrCamera::pixelToWorldRatio(float const time, Pos const& point, Dir const* const normal, float) const {
    Dir const offset = point - mOrigin.evaluate(time);
    float const distance = length(offset);
    float cosine = 1.f;
    if (normal) {
        // The square root softens the growth at grazing angles, and the floor of 0.2 limits it to
        // five times: a dot product of 0.25 doubles the ratio.
        cosine = std::fmax(0.2f, Detail::sqrtApprox(std::fabs(dot(offset / distance, *normal))));
    }
    return distance * mAnglePerPixel / cosine;
}

} // namespace Tessra

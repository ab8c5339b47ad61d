/*
 * Maps between image positions and directions on a unit cylinder around the camera's axis. getRays
 * goes from image to direction; project goes back and serves unproject, sensorResponse and
 * intersectsFrustum. The two must stay inverse to each other, so a change to the angle, height or
 * region mapping in one needs the matching change in the other.
 */
#include "renderer/cameras/CylindricalCamera.h"

#include "renderer/cameras/CameraMath.h"
#include "renderer/cameras/CameraWeight.h"

#include <cmath>
#include <limits>

namespace Tessra {

using Panorama::TWO_PI;

namespace {

// Directions closer to the axis than this (as unit vectors) are projected as if they were this far
// from it, which bounds the image position and the importance.
constexpr float MIN_AXIS_DISTANCE = 0.1f;

} // namespace

CylindricalCamera::CylindricalCamera(Pixel const imageSize, Bucket const& bucket, CameraData const& data)
    : PanoramaCamera(imageSize, bucket, data, data.cylindricalRoll, Panorama::LocalZ::Up),
      mHeight(data.height),
      mFootprint(std::sqrt((TWO_PI / float(imageSize.x)) * (data.height / float(imageSize.y)))) {}

void CylindricalCamera::getRays(Iterator<float const> const times, Iterator<Vector2 const> const imagePositions,
                                Iterator<Vector2 const>, int const count, Iterator<WideRGB> const weights,
                                Iterator<LimitedRay> const rays) const {
    float const w = float(mImageSize.x);
    float const h = float(mImageSize.y);
    for (int i = 0; i < count; ++i) {
        float const t = times[i];
        Vector2 const frame = mRegion.toFrame(imagePositions[i]);
        // A quarter of the frame width gives the angle pi / 2 and the local direction (0, 1)
        // around the axis. Half the frame height gives z = 0, the full height mHeight / 2.
        auto const [sine, cosine] = sincos(Float4(frame.x * TWO_PI / w));
        Dir const local(cosine[0], sine[0], (frame.y / h - 0.5f) * mHeight);
        // The point on the cylinder has length sqrt(1 + z * z), for example 1.41 at z = 1, so it
        // must be normalised to give a unit direction.
        rays[i] = LimitedRay(Ray(mOrigin.evaluate(t), normalize(mFrame.evaluate(t) * local)), mNearLimit, mFarLimit);
        weights[i] = unitWeight();
    }
}

CylindricalCamera::Projection CylindricalCamera::project(float const time, Pos const& point) const noexcept {
    Dir const local = localDirectionTo(time, point);
    // Dividing x and y by the same radius leaves the angle unchanged, so the floor affects only z:
    // for a unit direction z / radius stays within -10 to 10.
    float const radius = std::fmax(MIN_AXIS_DISTANCE, Detail::sqrtApprox(local.x * local.x + local.y * local.y));
    float phi = std::atan2(local.y / radius, local.x / radius);
    // atan2 returns -pi to pi, while getRays counts from 0 to 2 pi. An angle of -pi / 2 becomes 3
    // pi / 2 and lands at three quarters of the width.
    if (phi < 0.f) {
        phi += TWO_PI;
    }
    float const z = local.z / radius;
    Vector2 const frame(float(mImageSize.x) * phi / TWO_PI, float(mImageSize.y) * (z / mHeight + 0.5f));
    return {mRegion.toImage(frame), radius};
}

Vector2 CylindricalCamera::unproject(float const time, Pos const& point, Vector2 const&) const {
    return project(time, point).imagePosition;
}

WideRGB CylindricalCamera::sensorResponse(float const time, Pos const& point, Vector2 const&, Ray& ray,
                                          Vector2& imagePosition) const {
    ray = rayTowards(time, point);
    Projection const projection = project(time, point);
    imagePosition = projection.imagePosition;
    // A full-frame pixel covers 2 pi / W by height / H of the unit cylinder; seen from its axis at
    // the direction's distance r from the axis (for a unit direction) that is a solid angle of
    // (2 pi / W) (height / H) r^3.
    float const radius = projection.radius;
    // The cube raises the importance steeply near the axis: a radius of 0.5 gives 8 times the
    // value at 1, and the floor of 0.1 caps it at 1000 times.
    return uniformWeight(1.f / (TWO_PI * mHeight * mRegion.size.x * mRegion.size.y * radius * radius * radius));
}

float CylindricalCamera::pixelToWorldRatio(float const time, Pos const& point, Dir const* const normal, float) const {
    Dir const offset = point - mOrigin.evaluate(time);
    return footprint(offset, Detail::sqrtApprox(dot(offset, offset)), normal, mFootprint);
}

bool CylindricalCamera::intersectsFrustum(float const time, BoundingBox<Pos> const& box) const {
    constexpr float INF = std::numeric_limits<float>::infinity();
    Vector2 lowest(INF, INF);
    Vector2 highest(-INF, -INF);
    // Each bit of the corner index selects the minimum or maximum on one axis; index 5 takes
    // minimum x, maximum y and minimum z.
    for (int corner = 0; corner < 8; ++corner) {
        Pos const point((corner & 1) ? box.minimum.x : box.maximum.x, (corner & 2) ? box.minimum.y : box.maximum.y,
                        (corner & 4) ? box.minimum.z : box.maximum.z);
        Vector2 const position = project(time, point).imagePosition;
        // A corner without a finite position must not widen the bounds. If no corner has one, they
        // stay inverted at infinity and the result is false.
        if (!std::isfinite(position.x) || !std::isfinite(position.y)) {
            continue;
        }
        lowest = {std::fmin(lowest.x, position.x), std::fmin(lowest.y, position.y)};
        highest = {std::fmax(highest.x, position.x), std::fmax(highest.y, position.y)};
    }
    // The comparisons are strict, so bounds that merely touch the bucket's edge count as
    // intersecting.
    return !(lowest.x > float(mBucket.end.x) || lowest.y > float(mBucket.end.y) || float(mBucket.start.x) > highest.x ||
             float(mBucket.start.y) > highest.y);
}

} // namespace Tessra

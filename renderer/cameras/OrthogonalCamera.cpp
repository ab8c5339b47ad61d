/*
 * Turns a camera description into a parallel projection and answers ray, projection and culling
 * queries from it. The constructor reduces each animation key to a view direction, an image corner
 * and two pixel steps, so that corner + x * stepX + y * stepY is the world position of image
 * position (x, y). getRays evaluates that sum forwards, while imagePosition inverts it for
 * unproject and sensorResponse. The stored steps already include the render region, so the queries
 * need no region handling of their own.
 */
#include "renderer/cameras/OrthogonalCamera.h"

#include "renderer/cameras/CameraKeys.h"
#include "renderer/cameras/CameraMath.h"
#include "renderer/cameras/CameraWeight.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tessra {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// Indexes onwards from x, so axis must be 0, 1 or 2 and y and z must follow x directly in memory.
float component(Dir const& value, int const axis) noexcept {
    return (&value.x)[axis];
}

// The length of the scene box's diagonal; 0 for an empty or unbounded box, which has nothing to
// start behind.
float diagonalLength(BoundingBox<Pos> const& box) noexcept {
    float const diagonal = length(box.maximum - box.minimum);
    return box.isEmpty() || !std::isfinite(diagonal) ? 0.f : diagonal;
}

} // namespace

OrthogonalCamera::OrthogonalCamera(Pixel const imageSize, Bucket const& bucket, CameraData const& data,
                                   BoundingBox<Pos> const* const sceneBox)
    : Camera(imageSize, bucket),
      mPixelCount(float(imageSize.x) * float(imageSize.y)),
      mNearLimit(data.minT),
      mFarLimit(data.maxT) {
    float const w = float(imageSize.x);
    float const h = float(imageSize.y);
    // Both conditions are needed: without a box there is no distance to pull back by, so the
    // description's limits stay in force.
    bool const startsBehindScene = data.orthoInfinite && sceneBox;
    float pullBack = 0.f;
    if (startsBehindScene) {
        // The description's limits are measured from the original image plane and would cut the
        // scene wrongly once the origins move back.
        mNearLimit = 0.f;
        mFarLimit = INF;
        pullBack = diagonalLength(*sceneBox);
    }
    Vector2 const regionOffset(w * data.regionStart.x, h * data.regionStart.y);
    Vector2 const regionSize = data.regionEnd - data.regionStart;
    int const planeCount = data.orthoInfinite ? 4 : 5;

    // The origin's key count sets the layout of every derived value; the other animated inputs are
    // read at the same key indices.
    int const keys = data.origin.sampleCount();
    resizeKeys(mDirection, keys);
    resizeKeys(mCorner, keys);
    resizeKeys(mPixelStepX, keys);
    resizeKeys(mPixelStepY, keys);
    resizeKeys(mImagePlaneArea, keys);
    mFrustumPlanes.resize(planeCount, false);
    for (AnimatedType<FrustumPlane>& plane : mFrustumPlanes) {
        resizeKeys(plane, keys);
    }

    // Per animation key (one pass for a still camera): the view frame, the image plane's corner and
    // pixel steps within the render region, and the planes that bound the view.
    for (int key = 0; key < std::max(keys, 1); ++key) {
        Pos const origin = valueAtKey(data.origin, key, keys);
        Pos const target = valueAtKey(data.target, key, keys);
        float const viewWidth = valueAtKey(data.width, key, keys);
        Dir const roll = valueAtKey(data.orthoRoll, key, keys);

        Dir const direction = normalize(target - origin);
        // The roll only fixes the up side and need not be perpendicular to the view, but it must
        // not be parallel to it, or the cross product vanishes.
        Dir const unitX = normalize(cross(direction, roll));
        Dir const unitY = normalize(cross(unitX, direction));
        // Square pixels: the view width over the image width sets both steps.
        Dir stepX = unitX * (viewWidth / w);
        Dir stepY = unitY * (viewWidth / w);
        Pos corner = origin - stepX * (w * 0.5f) - stepY * (h * 0.5f);
        // The offset must use the full-frame steps, so it comes before they are scaled. With w =
        // 200, a view width of 20 and a region from 0.25 to 0.75 in x, the step is 0.1 and the
        // corner moves from -10 to -5 along unitX; the step then becomes 0.05, and 200 positions
        // cover 10 units.
        corner = corner + stepX * regionOffset.x + stepY * regionOffset.y;
        stepX = stepX * regionSize.x;
        stepY = stepY * regionSize.y;
        if (startsBehindScene) {
            corner = corner - direction * pullBack;
        }
        setKey(mDirection, key, keys, direction);
        setKey(mCorner, key, keys, corner);
        setKey(mPixelStepX, key, keys, stepX);
        setKey(mPixelStepY, key, keys, stepY);
        // The area covers the whole render region: the area of one pixel times the pixel count.
        setKey(mImagePlaneArea, key, keys, length(stepX) * length(stepY) * mPixelCount);

        // The four sides of the parallel view, facing inwards; a finite camera adds the image plane
        // itself, since nothing behind it is seen.
        Pos const farCorner = corner + stepX * w + stepY * h;
        Dir const normalX = normalize(stepX);
        Dir const normalY = normalize(stepY);
        setKey(mFrustumPlanes[0], key, keys, FrustumPlane(normalX, corner));
        setKey(mFrustumPlanes[1], key, keys, FrustumPlane(-normalY, farCorner));
        setKey(mFrustumPlanes[2], key, keys, FrustumPlane(-normalX, farCorner));
        setKey(mFrustumPlanes[3], key, keys, FrustumPlane(normalY, corner));
        if (planeCount == 5) {
            // Five planes imply a finite camera, so the corner was not pulled back and farCorner
            // still lies on the image plane.
            setKey(mFrustumPlanes[4], key, keys, FrustumPlane(direction, farCorner));
        }
    }
}

void OrthogonalCamera::getRays(Iterator<float const> const times, Iterator<Vector2 const> const imagePositions,
                               Iterator<Vector2 const>, int const count, Iterator<WideRGB> const weights,
                               Iterator<LimitedRay> const rays) const {
    for (int i = 0; i < count; ++i) {
        float const t = times[i];
        Vector2 const position = imagePositions[i];
        Pos const origin = mCorner.evaluate(t) + mPixelStepX.evaluate(t) * position.x + mPixelStepY.evaluate(t) * position.y;
        // A static direction was normalised in the constructor, but interpolating between unit
        // vectors gives a shorter one.
        Dir const direction = mDirection.isStatic() ? mDirection.staticValue() : normalize(mDirection.evaluate(t));
        rays[i] = LimitedRay(Ray(origin, direction), mNearLimit, mFarLimit);
        weights[i] = unitWeight();
    }
}

Vector2 OrthogonalCamera::imagePosition(float const time, Pos const& point) const noexcept {
    Dir const direction = mDirection.evaluate(time);
    Dir const stepX = mPixelStepX.evaluate(time);
    Dir const stepY = mPixelStepY.evaluate(time);
    Dir const offset = point - mCorner.evaluate(time);
    // Dividing by the squared length keeps the projection right when the interpolated direction is
    // not of unit length.
    Dir const inPlane = offset - direction * (dot(offset, direction) / dot(direction, direction));

    // Solve inPlane = a * stepX + b * stepY on the two axes across the largest component of
    // stepX x stepY: that pair is the best conditioned and singular only when the steps are parallel
    // or empty.
    Dir const normal = cross(stepX, stepY);
    int across = std::fabs(normal.y) > std::fabs(normal.x) ? 1 : 0;
    if (std::fabs(normal.z) > std::fabs(component(normal, across))) {
        across = 2;
    }
    // The two remaining axes in cyclic order, which makes the determinant equal the chosen
    // component of the cross product, sign included. For across = 2 they are x and y.
    int const k = (across + 1) % 3;
    int const j = (across + 2) % 3;
    float const determinant = component(normal, across);
    // Written as a negated comparison so that a NaN determinant is rejected along with zero.
    if (!(std::fabs(determinant) > 0.f)) {
        return {INF, INF};
    }
    // Cramer's rule on axes k and j.
    float const a = (component(inPlane, k) * component(stepY, j) - component(inPlane, j) * component(stepY, k)) / determinant;
    float const b = (component(stepX, k) * component(inPlane, j) - component(stepX, j) * component(inPlane, k)) / determinant;
    return {a, b};
}

Vector2 OrthogonalCamera::unproject(float const time, Pos const& point, Vector2 const&) const {
    return imagePosition(time, point);
}

WideRGB OrthogonalCamera::sensorResponse(float const time, Pos const& point, Vector2 const&, Ray& ray,
                                         Vector2& imagePositionOut) const {
    Vector2 const position = imagePosition(time, point);
    imagePositionOut = position;
    // Set before the check so that the caller gets a defined ray from the image corner even when
    // the response is zero.
    ray.direction = mDirection.evaluate(time);
    ray.origin = mCorner.evaluate(time);
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) {
        return WideRGB(0.f);
    }
    ray.origin = ray.origin + mPixelStepX.evaluate(time) * position.x + mPixelStepY.evaluate(time) * position.y;
    return uniformWeight(1.f / mImagePlaneArea.evaluate(time));
}

float OrthogonalCamera::pixelToWorldRatio(float const time, Pos const&, Dir const* const normal, float) const {
    // The floor of 0.2 limits the growth at grazing angles to a factor of five.
    float const cosine = normal ? std::fmax(0.2f, std::fabs(dot(mDirection.evaluate(time), *normal))) : 1.f;
    // The root of one pixel's area: steps of 0.05 and 0.1 give about 0.071. Distance plays no
    // part, since parallel rays do not spread.
    return Detail::sqrtApprox(mImagePlaneArea.evaluate(time) / mPixelCount) / cosine;
}

bool OrthogonalCamera::intersectsFrustum(float const time, BoundingBox<Pos> const& box) const {
    for (AnimatedType<FrustumPlane> const& plane : mFrustumPlanes) {
        if (plane.evaluate(time).isOutside(box)) {
            return false;
        }
    }
    return true;
}

} // namespace Tessra

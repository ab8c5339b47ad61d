/*
 * Generates and inverts perspective camera rays for several lens models, using a focus plane as
 * the image. Each key stores the plane's corner relative to the camera position and the world
 * steps between pixels at focal distance. getRays aims from a sampled lens point at a position on
 * that plane; project runs the other way, extending the line from lens point to scene point until
 * it meets the plane. Every query takes its lens point from the Dof type, so the same lens sample
 * must be used when matching a projected point to its ray.
 */
#include "renderer/cameras/PerspectiveCamera.h"

#include "renderer/cameras/CameraKeys.h"
#include "renderer/cameras/CameraMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tessra {

namespace {

// Marks both coordinates of a point that has no image position.
constexpr float INF = std::numeric_limits<float>::infinity();

// The axis of the largest absolute component, found by comparing x with y and the larger of them
// with z; among equal values the later axis wins.
int largestAxis(float const (&magnitude)[3]) noexcept {
    int const first = magnitude[0] > magnitude[1] ? 0 : 1;
    return magnitude[first] > magnitude[2] ? first : 2;
}

void components(Dir const& d, float (&out)[3]) noexcept {
    out[0] = d.x;
    out[1] = d.y;
    out[2] = d.z;
}

} // namespace

template <typename Dof>
PerspectiveCamera<Dof>::PerspectiveCamera(Pixel const imageSize, Bucket const& bucket, CameraData const& data)
    : Abstract::Camera(imageSize, bucket),
      origin(data.origin),
      focalDist(data.focalDist),
      pixelCount(float(imageSize.x * imageSize.y)),
      nearLimit(data.minT),
      farLimit(data.maxT),
      extendedStart(mBucket.start - Pixel(imageSize.x / 6, imageSize.y / 6)),
      extendedEnd(mBucket.end + Pixel(imageSize.x / 6, imageSize.y / 6)) {
    // The order matters: the lens is filled before the Dof derives its members from it,
    // buildFrustum calls getRays and so needs the focus plane, lens and Dof ready, and
    // buildMinCosine reads the focus plane.
    buildFocusPlane(data);
    Dof::buildLens(data, origin.sampleCount(), lens);
    dof.build(data, lens);
    buildFrustum();
    buildMinCosine();
}

template <typename Dof>
void PerspectiveCamera<Dof>::buildFocusPlane(CameraData const& data) {
    int const keyCount = origin.sampleCount();
    resizeKeys(cornerOffset, keyCount);
    resizeKeys(direction, keyCount);
    resizeKeys(pixelStepX, keyCount);
    resizeKeys(pixelStepY, keyCount);
    resizeKeys(pixelArea, keyCount);
    float const w = float(mImageSize.x);
    float const h = float(mImageSize.y);
    Vector2 const& regionStart = data.regionStart;
    Vector2 const& regionEnd = data.regionEnd;
    for (int k = 0; k < std::max(keyCount, 1); ++k) {
        float const fov = valueAtKey(data.fov, k, keyCount);
        float const distance = valueAtKey(data.focalDist, k, keyCount);
        float const halfTan = std::tan(fov * 0.5f);
        // The width of the view at focal distance divided over the image. A field of view of 90
        // degrees at distance 10 spans 20 units, so 200 pixels are 0.1 wide. The vertical step
        // uses the same width, which keeps pixels square.
        float const pixelWidth = (halfTan + halfTan) * distance / w;
        Dir stepX = normalize(valueAtKey(data.xVect, k, keyCount)) * pixelWidth;
        Dir stepY = normalize(valueAtKey(data.yVect, k, keyCount)) * pixelWidth;
        // Kept relative to the camera position, so that pinhole rays can be formed without the
        // world position entering the sum.
        Dir corner = normalize(valueAtKey(data.target, k, keyCount) - valueAtKey(data.origin, k, keyCount)) * distance;
        corner = corner - stepX * (w * 0.5f);
        corner = corner - stepY * (h * 0.5f);
        // Moves the corner to the region's start while the steps still measure full-frame pixels;
        // only afterwards do they shrink to the region.
        corner = corner + (stepX * (w * regionStart.x) + stepY * (h * regionStart.y));
        stepX = stepX * (regionEnd.x - regionStart.x);
        stepY = stepY * (regionEnd.y - regionStart.y);
        setKey(cornerOffset, k, keyCount, corner);
        setKey(pixelStepX, k, keyCount, stepX);
        setKey(pixelStepY, k, keyCount, stepY);
        // The operand order makes this point from the camera into the scene for an x axis to the
        // right and y up. getRays relies on that sign: a reversed direction would turn the ray
        // limits negative.
        setKey(direction, k, keyCount, normalize(cross(stepY, stepX)));
        // The product of the lengths is the pixel's area only because the two axes are taken to be
        // perpendicular.
        setKey(pixelArea, k, keyCount, length(stepX) * length(stepY));
    }
}

template <typename Dof>
void PerspectiveCamera<Dof>::buildFrustum() {
    int const keyCount = origin.sampleCount();
    for (AnimatedType<FrustumPlane>& plane : frustumPlanes) {
        resizeKeys(plane, keyCount);
    }
    // At least 1, so that a still camera divides by one and gets time 0.
    float const last = keyCount - 1 > 0 ? float(keyCount - 1) : 1.f;
    Vector2 const start(float(mBucket.start.x), float(mBucket.start.y));
    Vector2 const end(float(mBucket.end.x), float(mBucket.end.y));
    // The bucket's corners in order around its edge, so neighbours in the array span one side.
    // Reversing the order would flip every side normal.
    Vector2 const positions[4] = {start, Vector2(start.x, end.y), end, Vector2(end.x, start.y)};
    Vector2 const centre[4] = {Vector2(0.5f, 0.5f), Vector2(0.5f, 0.5f), Vector2(0.5f, 0.5f), Vector2(0.5f, 0.5f)};
    for (int k = 0; k < std::max(keyCount, 1); ++k) {
        // Stays just below 1 for the last key: three keys give 0, 0.5 and 0.99999988.
        float const time = std::max(std::min(float(k) / last, 0.99999988f), 0.f);
        float const times[4] = {time, time, time, time};
        WideRGB weights[4];
        LimitedRay corners[4];
        // The qualified name bypasses virtual dispatch, as the object is still being constructed.
        PerspectiveCamera::getRays(Iterator<float const>(times), Iterator<Vector2 const>(positions),
                                   Iterator<Vector2 const>(centre), 4, Iterator<WideRGB>(weights),
                                   Iterator<LimitedRay>(corners));
        Pos const eye = origin.evaluate(time);
        for (int side = 0; side < 4; ++side) {
            Dir const normal = normalize(cross(corners[side].direction, corners[(side + 1) % 4].direction));
            setKey(frustumPlanes[side], k, keyCount, FrustumPlane(normal, eye));
        }
        // The fifth plane passes through the eye and faces along the view, which rejects boxes
        // lying entirely behind the camera.
        setKey(frustumPlanes[4], k, keyCount, FrustumPlane(normalize(direction.evaluate(time)), eye));
    }
}

template <typename Dof>
void PerspectiveCamera<Dof>::buildMinCosine() {
    // Finds the smallest cosine between the view direction and a ray from the camera position. It
    // is enough to test the image corners, since the angle to the view is widest at one of them. A
    // square image with a 90 degree field of view gives 1 / sqrt(3), about 0.58. pixelToWorldRatio
    // uses the result as a lower bound.
    int const keyCount = origin.sampleCount();
    float const w = float(mImageSize.x);
    float const h = float(mImageSize.y);
    float smallest = 1.f;
    for (int k = 0; k < std::max(keyCount, 1); ++k) {
        Dir const corner = valueAtKey(cornerOffset, k, keyCount);
        Dir const stepX = valueAtKey(pixelStepX, k, keyCount);
        Dir const stepY = valueAtKey(pixelStepY, k, keyCount);
        Dir const view = valueAtKey(direction, k, keyCount);
        for (Vector2 const c : {Vector2(0.f, 0.f), Vector2(1.f, 0.f), Vector2(0.f, 1.f), Vector2(1.f, 1.f)}) {
            Dir const v = corner + stepX * (c.x * w) + stepY * (c.y * h);
            float const cosine = std::abs(dot(normalize(v), view));
            // A degenerate corner yields NaN and is skipped so that it cannot affect the minimum.
            if (!std::isnan(cosine)) {
                smallest = std::min(smallest, cosine);
            }
        }
    }
    minCosine = std::max(0.2f, std::min(1.f, smallest));
}

template <typename Dof>
Dir PerspectiveCamera<Dof>::viewDirection(float const time, bool const exact) const noexcept {
    // Stored keys are unit vectors, so only an interpolated direction needs normalising.
    // Projection and sensor response ask for the exact form, while ray limits and pixel footprints
    // make do with the fast one.
    if (direction.isStatic()) {
        return direction.staticValue();
    }
    Dir const value = direction.evaluate(time);
    return exact ? normalize(value) : Detail::normalizeFast(value);
}

template <typename Dof>
Vector2 PerspectiveCamera<Dof>::project(float const time, Pos const& lensPoint, Pos const& point) const noexcept {
    Vector2 const invalid(INF, INF);
    Dir const d = normalize(point - lensPoint);
    Dir const n = viewDirection(time, true);
    Dir const c = (origin.evaluate(time) + cornerOffset.evaluate(time)) - lensPoint;
    // The distance along d from the lens point to the focus plane. The scene point may lie before
    // or beyond the plane, as only its direction counts.
    float const s = dot(c, n) / dot(n, d);
    // A negative s means the point is on the far side of the lens from the plane, and an infinite
    // one that the line runs parallel to it. The negated test also catches NaN, as when the point
    // coincides with the lens point.
    if (!(s > 0.f) || std::isinf(s)) {
        return invalid;
    }
    float q[3];
    float stepX[3];
    float stepY[3];
    // The hit on the plane relative to the image corner, which must equal x * stepX + y * stepY.
    components(d * s - c, q);
    components(pixelStepX.evaluate(time), stepX);
    components(pixelStepY.evaluate(time), stepY);
    float magnitudeX[3] = {std::abs(stepX[0]), std::abs(stepX[1]), std::abs(stepX[2])};
    float magnitudeY[3] = {std::abs(stepY[0]), std::abs(stepY[1]), std::abs(stepY[2])};
    // Three equations hold for two unknowns, so the two axes where the steps are largest are
    // picked to keep the divisors away from zero.
    int const a = largestAxis(magnitudeX);
    int b = largestAxis(magnitudeY);
    // Both steps can be largest on the same axis, but elimination needs two different ones, so
    // stepY falls back to its next largest.
    if (a == b) {
        magnitudeY[a] = 0.f;
        b = largestAxis(magnitudeY);
    }
    // Subtracting r times row a from row b removes x, which leaves y alone. With stepX = (0.1, 0,
    // 0), stepY = (0, 0.1, 0) and q = (2, 3, 0), a is 0, b is 1 and r is 0, giving y = 30 and x =
    // 20.
    float const r = stepX[b] / stepX[a];
    float const y = (q[b] - r * q[a]) / (stepY[b] - r * stepY[a]);
    float const x = (q[a] - y * stepY[a]) / stepX[a];
    return Vector2(x, y);
}

template <typename Dof>
void PerspectiveCamera<Dof>::getRays(Iterator<float const> const times, Iterator<Vector2 const> const imagePositions,
                                     Iterator<Vector2 const> const lensSamples, int const count,
                                     Iterator<WideRGB> const weights, Iterator<LimitedRay> const rays) const {
    for (int i = 0; i < count; ++i) {
        float const time = times[i];
        Vector2 const& position = imagePositions[i];
        LensPoint const lensPoint = dof.sampleLens(lens, lensSamples[i], time);
        weights[i] = lensPoint.weight;
        Dir const onImage =
            pixelStepX.evaluate(time) * position.x + pixelStepY.evaluate(time) * position.y;
        Dir toFocus;
        // The lens point of a pinhole is the camera position, so the two cancel. Leaving them out
        // avoids rounding loss when the camera is far from the world origin.
        if constexpr (Dof::PINHOLE) {
            toFocus = cornerOffset.evaluate(time) + onImage;
        } else {
            toFocus = ((origin.evaluate(time) + cornerOffset.evaluate(time)) + onImage) - lensPoint.position;
        }
        Dir const rayDirection = normalize(toFocus);
        // The limits are depths along the view direction, and dividing by the cosine turns them
        // into ray distances. At 60 degrees off the axis c is 2, so a near limit of 0.1 becomes
        // 0.2.
        float const c = 1.f / dot(rayDirection, viewDirection(time, false));
        rays[i] = LimitedRay(Ray(lensPoint.position, rayDirection), nearLimit * c, farLimit * c);
    }
}

template <typename Dof>
float PerspectiveCamera<Dof>::unproj(float const time, Pos const& point, Vector2 const& lensSample,
                                     Vector2& imagePosition, Pos& lensPoint) const {
    lensPoint = dof.sampleLens(lens, lensSample, time).position;
    imagePosition = project(time, lensPoint, point);
    // Checking x is sufficient, because project sets both coordinates to infinity together. The
    // lens point is filled in either way.
    return std::isinf(imagePosition.x) ? 0.f : 1.f;
}

template <typename Dof>
Vector2 PerspectiveCamera<Dof>::unproject(float const time, Pos const& point, Vector2 const& lensSample) const {
    return project(time, dof.sampleLens(lens, lensSample, time).position, point);
}

template <typename Dof>
WideRGB PerspectiveCamera<Dof>::sensorResponse(float const time, Pos const& point, Vector2 const& lensSample,
                                               Ray& ray, Vector2& imagePosition) const {
    LensPoint const lensPoint = dof.sampleLens(lens, lensSample, time);
    Pos const& from = lensPoint.position;
    imagePosition = project(time, from, point);
    ray = Ray(from, normalize(point - from));
    if (std::isinf(imagePosition.x)) {
        return WideRGB();
    }
    Dir const n = viewDirection(time, true);
    float const c = dot(ray.direction, n);
    // The distance from the lens point to the focus plane along the ray; a ray almost parallel to
    // the plane gets a large fixed value in place of a division by nearly zero.
    float const distance = std::abs(c) < 1e-5f
                               ? 1e6f
                               : std::abs(dot((origin.evaluate(time) + cornerOffset.evaluate(time)) - from, n) / c);
    // Converts a uniform density over the image's area on the focus plane into one over solid
    // angle, hence the squared distance over the cosine. Straight ahead at distance 10 with an
    // image area of 200, this gives 100 / 200 = 0.5. The clamp turns a negative cosine into zero
    // importance.
    float const importance = std::max(distance * distance / (pixelCount * pixelArea.evaluate(time) * c), 0.f);
    WideRGB const& g = lensPoint.weight;
    WideRGB response = g * importance;
    // Replaces the w left by the product with the mean of the weight's colour components, scaled
    // by the same importance.
    response.w = importance * Spectrum2Traits<WideRGB>::componentMean(g);
    return response;
}

template <typename Dof>
float PerspectiveCamera<Dof>::pixelToWorldRatio(float const time, Pos const& point, Dir const* const normal,
                                                float const fallback) const {
    Pos const from = dof.centre(lens, time);
    Dir const v = point - from;
    Vector2 const position = project(time, from, point);
    float const distance = Detail::sqrtApprox(dot(v, v));
    Dir const u = v / distance;
    Dir const n = viewDirection(time, false);
    // The floor of 0.02 bounds the growth on grazing surfaces to about 7 times, as the tilt enters
    // through its root.
    float const tilt = normal ? std::max(0.02f, std::abs(dot(*normal, u))) : 1.f;
    float const cosine = std::max(minCosine, std::abs(dot(u, n)));
    float const x = std::trunc(position.x);
    float const y = std::trunc(position.y);
    // Infinite or NaN coordinates fail these comparisons, so a point without an image position
    // takes the fallback branch.
    bool const nearImage = x >= float(extendedStart.x) && y >= float(extendedStart.y) && x < float(extendedEnd.x) &&
                           y < float(extendedEnd.y);
    float const toFocus = nearImage
                              ? std::abs(dot((origin.evaluate(time) + cornerOffset.evaluate(time)) - from, n) / dot(u, n))
                              : focalDist.evaluate(time) / fallback;
    // Scales the pixel from the focus plane to the point by similar triangles: a pixel area of
    // 0.01 at focus distance 10 becomes 0.5 wide at distance 50 when both cosines are 1.
    return distance * Detail::sqrtApprox(cosine * pixelArea.evaluate(time) / (toFocus * toFocus)) /
           Detail::sqrtApprox(tilt);
}

template <typename Dof>
bool PerspectiveCamera<Dof>::intersectsFrustum(float const time, BoundingBox<Pos> const& box) const {
    // A conservative test: a box is rejected only when it lies outside a single plane, so one near
    // a frustum edge may pass without being visible.
    for (AnimatedType<FrustumPlane> const& plane : frustumPlanes) {
        if (plane.evaluate(time).isOutside(box)) {
            return false;
        }
    }
    return true;
}

// The member templates are defined in this source file, so each lens model used elsewhere needs an
// explicit instantiation here to link.
template class PerspectiveCamera<NoDof>;
template class PerspectiveCamera<CircleDof>;
template class PerspectiveCamera<BokehDof>;
template class PerspectiveCamera<ImgBokehDof>;

} // namespace Tessra

#include "renderer/cameras/BakeTextureCamera.h"

#include "base/math/MathConstants.h"
#include "renderer/cameras/CameraWeight.h"
#include "renderer/cameras/Cameras.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Tessra {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
// A texel that no triangle covers gets a ray parked out here, with zero weight and an empty range.
constexpr float PARKED_RAY_COORDINATE = 1e10f;
// The ray starts at least this far inside the triangle in barycentric terms, and the two
// coordinates it moves by sum to below INSIDE_SUM (the larger gives up INSIDE_STEP), so that the
// start is strictly inside even at an edge or a corner.
constexpr float MIN_INSIDE_BARY = 1e-4f;
constexpr float INSIDE_SUM = 0.9999f;
constexpr float INSIDE_STEP = 2e-4f;
// The start is lifted off the surface by this share of its distance from the origin plus a fixed
// amount, so that the ray does not hit the triangle it starts on.
constexpr float RELATIVE_LIFT = 1e-5f;
constexpr float ABSOLUTE_LIFT = 1e-6f;

// The view camera's up vector is +Z unless the line of sight is within this cosine of vertical.
constexpr float NEARLY_VERTICAL = 0.999f;

float dot(Vector2 const& a, Vector2 const& b) noexcept {
    return a.x * b.x + a.y * b.y;
}

float cross(Vector2 const& a, Vector2 const& b) noexcept {
    return a.x * b.y - a.y * b.x;
}

float length(Vector2 const& a) noexcept {
    return std::sqrt(dot(a, a));
}

UvBvh buildTree(Array<CameraData::BakeTriangle> const& triangles, float const padding) {
    Stack<UvBvh::LeafObject> objects;
    objects.reserve(triangles.size());
    for (int j = 0; j < triangles.size(); ++j) {
        Vector2 const* const uv = triangles[j].uv;
        Vector2 const low(std::min({uv[0].x, uv[1].x, uv[2].x}) - padding, std::min({uv[0].y, uv[1].y, uv[2].y}) - padding);
        Vector2 const high(std::max({uv[0].x, uv[1].x, uv[2].x}) + padding, std::max({uv[0].y, uv[1].y, uv[2].y}) + padding);
        objects.push(UvBvh::LeafObject{j, {low, high}});
    }
    return UvBvh(std::move(objects));
}

// A pinhole camera at the description's origin looking at its target, with a quarter-turn field of
// view over the whole image.
AutoPtr<Abstract::Camera> makeViewCamera(Pixel const imageSize, CameraData const& data) {
    Dir const lineOfSight = normalize(data.target.evaluate(0.5f) - data.origin.evaluate(0.5f));
    Dir const up = std::fabs(lineOfSight.z) >= NEARLY_VERTICAL ? Dir(0.f, 1.f, 0.f) : Dir(0.f, 0.f, 1.f);
    CameraData view;
    view.createPerspective(data.origin, data.target, AnimatedType<Dir>(up), AnimatedType<float>(Math::QUARTER_PI));
    return createCamera(imageSize, Bucket(Pixel(0, 0), imageSize), view, false, nullptr);
}

} // namespace

Vector2 computeClosestTrianglePoint(CameraData::BakeTriangle const& triangle, Vector2 const& point) noexcept {
    Vector2 const* const uv = triangle.uv;
    bool const counterClockwise = cross(uv[1] - uv[0], uv[2] - uv[0]) > 0.f;
    for (int edge = 0; edge < 3; ++edge) {
        Vector2 const& a = uv[edge];
        Vector2 const& b = uv[(edge + 1) % 3];
        Vector2 const along = b - a;
        Vector2 const offset = point - a;
        if (counterClockwise == (cross(along, offset) > 0.f)) {
            continue;
        }
        float const edgeLength = length(along);
        float const s = dot(along * (1.f / edgeLength), offset);
        if (s <= 0.f) {
            return a;
        }
        if (s >= edgeLength) {
            return b;
        }
        return a + along * (s / edgeLength);
    }
    return point;
}

BakeTextureCamera::BakeTextureCamera(Pixel const imageSize, CameraData const& data)
    : Camera(imageSize, Bucket(Pixel(0, 0), imageSize)),
      mTriangles(data.bakeTriangles),
      mPadding(data.bakeEdgePadding / float(std::max(imageSize.x, imageSize.y))),
      mTree(buildTree(mTriangles, mPadding)),
      mViewCamera(makeViewCamera(imageSize, data)) {}

void BakeTextureCamera::getRays(Iterator<float const>, Iterator<Vector2 const> const imagePositions,
                                Iterator<Vector2 const>, int const count, Iterator<WideRGB> const weights,
                                Iterator<LimitedRay> const rays) const {
    float const w = float(mImageSize.x);
    float const h = float(mImageSize.y);
    for (int i = 0; i < count; ++i) {
        // The triangle nearest the texel in UV space, within the edge padding.
        Vector2 const texel(imagePositions[i].x / w, imagePositions[i].y / h);
        int best = -1;
        float bestDistance = std::numeric_limits<float>::max();
        Vector2 closest;
        mTree.forEachCandidate(texel, [&](UvBvh::LeafObject const& object) {
            Vector2 const candidate = computeClosestTrianglePoint(mTriangles[object.index], texel);
            float const distance = length(texel - candidate);
            if (distance < bestDistance && distance <= mPadding) {
                best = object.index;
                bestDistance = distance;
                closest = candidate;
            }
        });
        if (best < 0) {
            weights[i] = WideRGB(0.f);
            rays[i] = LimitedRay(
                Ray(Pos(PARKED_RAY_COORDINATE, PARKED_RAY_COORDINATE, PARKED_RAY_COORDINATE), Dir(1.f, 1.f, 1.f)), INF,
                INF);
            continue;
        }

        // The barycentric coordinates of the nearest point, and the interpolated normal there: the
        // ray looks at the surface against that normal.
        CameraData::BakeTriangle const& triangle = mTriangles[best];
        Vector2 const e1 = triangle.uv[1] - triangle.uv[0];
        Vector2 const e2 = triangle.uv[2] - triangle.uv[0];
        Vector2 const offset = closest - triangle.uv[0];
        float const d11 = dot(e1, e1);
        float const d22 = dot(e2, e2);
        float const d12 = dot(e1, e2);
        float const denominator = d11 * d22 - d12 * d12;
        float const b1 = (d22 * dot(offset, e1) - d12 * dot(offset, e2)) / denominator;
        float const b2 = (d11 * dot(offset, e2) - d12 * dot(offset, e1)) / denominator;
        float const b0 = 1.f - b1 - b2;
        Dir const normal = triangle.normal[0] * b0 + triangle.normal[1] * b1 + triangle.normal[2] * b2;
        Dir const direction = -normalize(normal);

        // Keep the start strictly inside the triangle.
        float m = std::max(MIN_INSIDE_BARY, b1);
        float o = std::max(MIN_INSIDE_BARY, b2);
        if (m + o >= INSIDE_SUM) {
            (m > o ? m : o) -= INSIDE_STEP;
        }
        Pos const surface = triangle.pos[0] + toDir(triangle.pos[1]) * m + toDir(triangle.pos[2]) * o;
        float const lift = length(toDir(surface)) * RELATIVE_LIFT + ABSOLUTE_LIFT;
        weights[i] = unitWeight();
        rays[i] = LimitedRay(Ray(surface - direction * lift, direction), 0.f, INF);
    }
}

} // namespace Tessra

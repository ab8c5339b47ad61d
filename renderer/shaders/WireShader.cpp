/*
 * Sorts a hit on a triangle into vertex, edge or neither by comparing squared distances with
 * squared widths, which needs no square root. The corners come from the hit group, or are computed
 * for the hit time when the triangle is animated, and go through the object-to-world transform
 * before they are compared with the hit position. The nearest corner is tested first, then the
 * nearest edge that counts.
 */
#include "renderer/shaders/WireShader.h"

#include "renderer/cameras/Camera.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/geometry/primitives/AnimatedTriangle.h"
#include "renderer/scene/geometry/primitives/Triangle.h"
#include "renderer/structs/SimdVector.h"

#include <algorithm>
#include <limits>
#include <typeinfo>

namespace Tessra {

namespace {

float squaredLength(Float4 const& value) {
    return dot3(value, value)[0];
}

// |a x b|^2 / |c|^2: the squared distance to a line along c when a and b span the triangle formed
// with the point. A degenerate edge gives NaN, which never counts as near.
float squaredLineDistance(Float4 const& a, Float4 const& b, Float4 const& along) {
    return squaredLength(cross3(a, b)) / squaredLength(along);
}

} // namespace

int WireShader::eval(IShadeContext const& context) const {
    // The exact type is compared, so the cast below is valid, and a context of a class derived
    // from ShadeContext gives BASE as well.
    if (typeid(context) != typeid(ShadeContext)) {
        return BASE;
    }
    auto const& hit = static_cast<ShadeContext const&>(context);
    if (!hit.primitive || !hit.group) {
        return BASE;
    }
    Float4 corners[3];
    std::int32_t const* edgeFlags = nullptr;
    if (typeid(*hit.primitive) == typeid(Triangle)) {
        auto const& triangle = static_cast<Triangle const&>(*hit.primitive);
        for (int k = 0; k < 3; ++k) {
            corners[k] = toFloat4(hit.group->vertices[triangle.vertexIndex[k]]);
        }
        edgeFlags = triangle.mapCoordBase;
    } else if (typeid(*hit.primitive) == typeid(AnimatedTriangle)) {
        auto const& triangle = static_cast<AnimatedTriangle const&>(*hit.primitive);
        triangle.cornersAt(*hit.group, hit.time, corners);
        edgeFlags = triangle.mapCoordBase;
    } else {
        return BASE;
    }
    AffineTm const objectToWorld = hit.objectToWorldTm();
    for (Float4& corner : corners) {
        corner = objectToWorld.transformPoint(corner);
    }

    Pos const position = hit.getPosition();
    Float4 const p = toFloat4(position);
    float edge = edgeWidth;
    float vertex = vertexWidth;
    if (!worldSpace) {
        Dir const normal = hit.getShadingNormal();
        // Pixel widths become lengths at the hit: with a ratio of 0.01, an edge width of 2 turns
        // into 0.02.
        float const ratio = hit.parts.camera->pixelToWorldRatio(hit.time, position, &normal, 1.f);
        edge *= ratio;
        vertex *= ratio;
    }
    if (showVertices) {
        float const nearest = std::min({squaredLength(p - corners[0]), squaredLength(p - corners[1]),
                                        squaredLength(p - corners[2])});
        if (vertex * vertex > nearest) {
            return VERTEX;
        }
    }
    if (!showEdges) {
        return BASE;
    }
    // Edge k lies opposite corner k; its visibility is the sign bit of the corner's flag word.
    Float4 const& v0 = corners[0];
    Float4 const& v1 = corners[1];
    Float4 const& v2 = corners[2];
    // With v1 = (0, 0, 0), v2 = (4, 0, 0) and p = (1, 3, 0) the first cross product has length 12,
    // and 144 / 16 gives 9, the square of the distance 3.
    float const distances[3] = {squaredLineDistance(p - v1, v1 - v2, v1 - v2),
                                squaredLineDistance(v2 - v0, p - v0, v2 - v0),
                                squaredLineDistance(v1 - v0, p - v0, v1 - v0)};
    float nearest = std::numeric_limits<float>::infinity();
    for (int k = 0; k < 3; ++k) {
        // A NaN distance fails this comparison. If no edge passes, nearest stays infinite and the
        // final test gives BASE.
        if (distances[k] < nearest && (allEdges || edgeFlags[k] < 0)) {
            nearest = distances[k];
        }
    }
    return edge * edge > nearest ? EDGE : BASE;
}

} // namespace Tessra

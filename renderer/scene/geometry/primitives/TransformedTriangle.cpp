/*
 * Precomputes the edges, unit normal and area of world-space triangles, so that light sampling
 * need not derive them per sample. Both constructors pass each triangle through frameOf and strip
 * the edge flags from the map-coordinate bases. The moving variant does this per time sample and
 * stores the results as parallel arrays.
 */
#include "renderer/scene/geometry/primitives/TransformedTriangle.h"

#include "renderer/structs/SimdVector.h"

namespace Tessra {

namespace {

struct TriangleFrame {
    TriangleCorners corners;
    Dir normal;
    float area;
};

// The cross product's length is twice the area and also the divisor of the normal, so the triangle
// must not be degenerate. Corners (0,0,0), (2,0,0), (0,3,0) give (0,0,6): normal (0,0,1), area 3.
// Swapping two corners would turn the normal round.
TriangleFrame frameOf(const WorldTriangle& triangle) noexcept {
    const Dir edge1 = triangle.corner[1] - triangle.corner[0];
    const Dir edge2 = triangle.corner[2] - triangle.corner[0];
    const Dir perpendicular = cross(edge1, edge2);
    const float doubleArea = length(perpendicular);
    return {{triangle.corner[0], edge1, edge2}, perpendicular / doubleArea, 0.5f * doubleArea};
}

void copyWithoutEdgeFlags(const std::int32_t (&from)[3], std::int32_t (&to)[3]) noexcept {
    for (int k = 0; k < 3; ++k) {
        // Keeps bits 0-30, so 0x80000005 becomes 5 and the copy's bases can be used without
        // unpacking.
        to[k] = from[k] & 0x7fffffff;
    }
}

} // namespace

TransformedTriangle::TransformedTriangle(const WorldTriangle& triangle, const std::int32_t (&mapCoordBase)[3]) noexcept {
    const TriangleFrame frame = frameOf(triangle);
    p0 = frame.corners.p0;
    edge1 = frame.corners.edge1;
    edge2 = frame.corners.edge2;
    normal = frame.normal;
    area = frame.area;
    for (int k = 0; k < 3; ++k) {
        vertexNormal[k] = triangle.normal[k];
    }
    copyWithoutEdgeFlags(mapCoordBase, this->mapCoordBase);
}

TransformedAnimatedTriangle::TransformedAnimatedTriangle(const Array<WorldTriangle>& samples,
                                                         const std::int32_t (&mapCoordBase)[3]) {
    copyWithoutEdgeFlags(mapCoordBase, this->mapCoordBase);
    const int count = samples.size();
    if (count == 1) {
        const TriangleFrame frame = frameOf(samples[0]);
        corners.setStatic(frame.corners);
        normal.setStatic(frame.normal);
        area.setStatic(frame.area);
        for (int k = 0; k < 3; ++k) {
            vertexNormal[k].setStatic(samples[0].normal[k]);
        }
        return;
    }
    // Every member is sized to the same count before the loop below writes by index.
    corners.samples().resize(count, false);
    normal.samples().resize(count, false);
    area.samples().resize(count, false);
    for (int k = 0; k < 3; ++k) {
        vertexNormal[k].samples().resize(count, false);
    }
    for (int i = 0; i < count; ++i) {
        const TriangleFrame frame = frameOf(samples[i]);
        corners.sample(i) = frame.corners;
        normal.sample(i) = frame.normal;
        area.sample(i) = frame.area;
        for (int k = 0; k < 3; ++k) {
            // The input groups normals by sample and then corner; the members group them by corner
            // and then sample.
            vertexNormal[k].sample(i) = samples[i].normal[k];
        }
    }
}

} // namespace Tessra

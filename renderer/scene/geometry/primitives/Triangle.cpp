/*
 * Answers the area, bounds, hit and copy queries of a triangle by looking up its corners and
 * normals in the geometry group through stored indices. A hit takes two steps: intersect writes
 * the distance and two corner weights into the record, and finalize turns those weights into
 * position, normals and mapping bases, so it needs the same group and the record that intersect
 * filled. createTransformedCopy bakes the triangle into world space, once for a resting instance
 * or once per motion sample for a moving one.
 */
#include "renderer/scene/geometry/primitives/Triangle.h"

#include "renderer/scene/PrimitiveData.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/geometry/primitives/EdgeFlags.h"
#include "renderer/scene/geometry/primitives/TriangleToWorld.h"
#include "renderer/scene/geometry/primitives/TriangleIntersection.h"

namespace Tessra {

Triangle::Triangle(const TriangleData& data)
    : Primitive(data.materialId, data.primitiveId),
      vertexIndex(data.vertexIndices.first()),
      normalIndex(data.normalIndices.staticValue()) {
    Detail::packMapCoordBase(data.mapIndexBase, data.edgeFlags, mapCoordBase);
}

float Triangle::getArea(const IGeometryGroup* group, float) const {
    const auto& vertices = dynamic_cast<const GeometryGroup&>(*group).vertices;
    const Float4 p0 = toFloat4(vertices[vertexIndex[0]]);
    const Float4 cross = cross3(toFloat4(vertices[vertexIndex[1]]) - p0, toFloat4(vertices[vertexIndex[2]]) - p0);
    // The cross product of two edges is twice the area in length: legs of 3 and 4 at a right angle
    // give 12, hence 6.
    return 0.5f * sqrt(dot3(cross, cross))[0];
}

BoundingBox<Pos> Triangle::getBBox(const GeometryGroup& group, float, float) const {
    BoundingBox<Pos> box = BoundingBox<Pos>::empty();
    for (int k = 0; k < 3; ++k) {
        box.add(group.vertices[vertexIndex[k]]);
    }
    return box;
}

bool Triangle::intersect(float, const LimitedRay& ray, const GeometryGroup& group, HitGeometry& hit) const {
    const Pos* const vertices = group.vertices.data();
    return Detail::intersectTriangle(toFloat4(vertices[vertexIndex[0]]), toFloat4(vertices[vertexIndex[1]]),
                                     toFloat4(vertices[vertexIndex[2]]), ray, hit);
}

void Triangle::finalize(float, const GeometryGroup& group, HitGeometry& hit) const {
    const Pos* const vertices = group.vertices.data();
    const Dir* const normals = group.normals.data();
    // The corners must go in with the order used by intersect, because localU weighs the first
    // corner and localV the second.
    Detail::finalizeTriangle(toFloat4(vertices[vertexIndex[0]]), toFloat4(vertices[vertexIndex[1]]),
                             toFloat4(vertices[vertexIndex[2]]), toFloat4(normals[normalIndex[0]]),
                             toFloat4(normals[normalIndex[1]]), toFloat4(normals[normalIndex[2]]), mapCoordBase, hit);
}

AutoPtr<Abstract::TransformedPrimitive> Triangle::createTransformedCopy(const GeometryGroup& group,
                                                                const SceneInstance& instance) const {
    Detail::ObjectTriangle object;
    for (int k = 0; k < 3; ++k) {
        object.corner[k] = group.vertices[vertexIndex[k]];
        object.normal[k] = group.normals[normalIndex[k]];
    }
    const Detail::InstanceMotion motion(instance);
    // Decided once for the whole motion, so that all samples and the mapping bases share one
    // corner order.
    const bool swap = motion.isMirrored();
    std::int32_t bases[3];
    Detail::orderMapCoordBase(mapCoordBase, swap, bases);
    const int count = motion.sampleCount();
    if (count == 0) {
        return makeAutoPtr<TransformedTriangle>(Detail::toWorld(object, motion.objectToWorldAt(0.f), swap), bases);
    }
    // The last time stays just below 1, so that its blend reads the last two instance samples.
    Array<WorldTriangle> samples(count);
    for (int k = 0; k < count; ++k) {
        // With a count of 1 the small addend also prevents 0 / 0: the only sample is then taken at
        // time 0.
        const float time = float(k) / (float(count - 1) + 0.000018f);
        samples[k] = Detail::toWorld(object, motion.objectToWorldAt(time), swap);
    }
    return makeAutoPtr<TransformedAnimatedTriangle>(samples, bases);
}

} // namespace Tessra

/*
 * Answers queries on a moving triangle by first blending its corners, and where needed its
 * normals, to the asked shutter time, then using static-triangle arithmetic. Nothing is kept
 * between calls, so finalize blends again and needs the time and group that intersect was given.
 * Two methods cover a span instead: getBBox gathers sample positions and the interval's ends, and
 * createTransformedCopy resamples the motion at evenly spaced times.
 */
#include "renderer/scene/geometry/primitives/AnimatedTriangle.h"

#include "renderer/scene/PrimitiveData.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/geometry/primitives/EdgeFlags.h"
#include "renderer/scene/geometry/primitives/IndexBlend.h"
#include "renderer/scene/geometry/primitives/TriangleIntersection.h"
#include "renderer/scene/geometry/primitives/TriangleToWorld.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

// The largest float below 1 that getBBox evaluates at: the single-precision value nearest 0.999999.
constexpr float LAST_BOX_TIME = 0.999999f;

} // namespace

AnimatedTriangle::AnimatedTriangle(const TriangleData& data, MemoryPool* const pool)
    : Primitive(data.materialId, data.primitiveId),
      vertexIndices(data.vertexIndices, MemoryPoolAllocator(pool, alignof(IndexTriplet))),
      normalIndices(data.normalIndices, MemoryPoolAllocator(pool, alignof(IndexTriplet))) {
    // The edge flag is added as bit 31, so the base itself must leave that bit clear: base 5 with
    // a set flag is stored as 0x80000005.
    Detail::packMapCoordBase(data.mapIndexBase, data.edgeFlags, mapCoordBase);
}

void AnimatedTriangle::cornersAt(const GeometryGroup& group, const float time, Float4 (&corners)[3]) const noexcept {
    Detail::blendCorners(vertexIndices, group.vertices.data(), time, corners);
}

void AnimatedTriangle::normalsAt(const GeometryGroup& group, const float time, Float4 (&normals)[3]) const noexcept {
    Detail::blendCorners(normalIndices, group.normals.data(), time, normals);
}

float AnimatedTriangle::getArea(const IGeometryGroup* group, const float time) const {
    Float4 p[3];
    // A group of another concrete type makes this reference cast throw std::bad_cast.
    cornersAt(dynamic_cast<const GeometryGroup&>(*group), time, p);
    const Float4 cross = cross3(p[1] - p[0], p[2] - p[0]);
    return 0.5f * sqrt(dot3(cross, cross))[0];
}

BoundingBox<Pos> AnimatedTriangle::getBBox(const GeometryGroup& group, const float t0, const float t1) const {
    BoundingBox<Pos> box = BoundingBox<Pos>::empty();
    const auto addCorners = [&box](const Float4 (&corners)[3]) {
        for (const Float4& corner : corners) {
            box.add(toPos(corner));
        }
    };
    // Corners move in straight lines between samples, so the box needs just the samples inside the
    // interval and its two ends. With 5 samples and [0.3, 0.8], last is 4, ceil(1.2) is 2 and
    // int(3.2) is 3: samples 2 and 3 are added here, the ends below. An interval between two
    // neighbouring samples skips the loop.
    const int last = std::max(vertexIndices.sampleCount() - 1, 0);
    const int firstSample = std::max(int(std::ceil(float(last) * t0)), 0);
    const int lastSample = std::min(int(float(last) * t1), last);
    const Pos* const vertices = group.vertices.data();
    for (int j = firstSample; j <= lastSample; ++j) {
        const IndexTriplet& triplet = vertexIndices.isStatic() ? vertexIndices.staticValue() : vertexIndices.sample(j);
        for (int k = 0; k < 3; ++k) {
            box.add(vertices[triplet[k]]);
        }
    }
    Float4 corners[3];
    cornersAt(group, t0, corners);
    addCorners(corners);
    // With t1 = 1 the loop has already added the last sample, so blending slightly earlier loses
    // nothing.
    cornersAt(group, std::min(t1, LAST_BOX_TIME), corners);
    addCorners(corners);
    return box;
}

bool AnimatedTriangle::intersect(const float time, const LimitedRay& ray, const GeometryGroup& group,
                                 HitGeometry& hit) const {
    Float4 p[3];
    cornersAt(group, time, p);
    return Detail::intersectTriangle(p[0], p[1], p[2], ray, hit);
}

void AnimatedTriangle::finalize(const float time, const GeometryGroup& group, HitGeometry& hit) const {
    Float4 p[3];
    Float4 n[3];
    cornersAt(group, time, p);
    normalsAt(group, time, n);
    Detail::finalizeTriangle(p[0], p[1], p[2], n[0], n[1], n[2], mapCoordBase, hit);
}

AutoPtr<Abstract::TransformedPrimitive> AnimatedTriangle::createTransformedCopy(const GeometryGroup& group,
                                                                        const SceneInstance& instance) const {
    const Detail::InstanceMotion motion(instance);
    // The same flag goes to orderMapCoordBase and toWorld, so that the map-coordinate bases keep
    // the corner order of the world triangles.
    const bool swap = motion.isMirrored();
    std::int32_t bases[3];
    Detail::orderMapCoordBase(mapCoordBase, swap, bases);

    // The finer of the instance's and the corners' sampling sets the count. When neither moves,
    // one sample is taken at time 0, where the small addend below prevents 0 / 0.
    const int lastSample = std::max({motion.sampleCount() - 1, vertexIndices.sampleCount() - 1, 0});
    Array<WorldTriangle> samples(lastSample + 1);
    for (int k = 0; k <= lastSample; ++k) {
        // The last time stays just below 1, so that every blend reads existing samples.
        const float time = float(k) / (float(lastSample) + 0.000001f);
        Float4 p[3];
        Float4 n[3];
        cornersAt(group, time, p);
        normalsAt(group, time, n);
        Detail::ObjectTriangle object;
        for (int c = 0; c < 3; ++c) {
            object.corner[c] = toPos(p[c]);
            object.normal[c] = toDir(n[c]);
        }
        samples[k] = Detail::toWorld(object, motion.objectToWorldAt(time), swap);
    }
    return makeAutoPtr<TransformedAnimatedTriangle>(samples, bases);
}

} // namespace Tessra

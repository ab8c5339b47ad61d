/*
 * Builds the small inputs shared by the geometry tests: limited rays, triangle descriptions,
 * sampled indices and transforms, and a standalone geometry group. Descriptions and transforms are
 * filled in first and then handed to the group, which creates the primitive or instance from them.
 */
#pragma once

#include "renderer/scene/PrimitiveData.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/structs/Ray.h"

#include <initializer_list>
#include <limits>

namespace Tessra::Testing {

inline constexpr float INF = std::numeric_limits<float>::infinity();

inline LimitedRay makeRay(const Pos& origin, const Dir& direction, const float tNear = 0.f, const float tFar = INF,
                          const float bias = 0.f) {
    return LimitedRay(Ray(origin, direction), tNear, tFar, bias);
}

// A static triangle description over explicit vertex and normal indices.
inline TriangleData triangleData(const IndexTriplet& vertices, const IndexTriplet& normals = IndexTriplet(0, 0, 0)) {
    TriangleData data;
    data.vertexIndices.staticValue() = vertices;
    data.normalIndices.staticValue() = normals;
    data.materialId = 3;
    data.primitiveId = 42;
    return data;
}

// The static value is left alone. An empty list resizes to zero samples, so the static value
// remains the only one set.
template <typename T>
void setSamples(AnimatedVecI3<T>& indices, std::initializer_list<IndexTriplet> samples) {
    indices.samples().resize(int(samples.size()), false);
    int k = 0;
    for (const IndexTriplet& sample : samples) {
        indices.sample(k++) = sample;
    }
}

// An instance transform: static, or sampled over the shutter interval.
inline AnimatedType<AffineTm> transform(std::initializer_list<AffineTm> samples) {
    AnimatedType<AffineTm> result;
    // A single transform is stored as the static value with no samples, so it counts as static and
    // not as a one-sample animation.
    if (samples.size() == 1) {
        result.setStatic(*samples.begin());
        return result;
    }
    result.samples().resize(int(samples.size()), false);
    int k = 0;
    for (const AffineTm& sample : samples) {
        result.sample(k++) = sample;
    }
    return result;
}

// The matrix is given by rows, with the translation in the fourth element of each row.
inline AffineTm scaleTranslate(const float sx, const float sy, const float sz, const float tx = 0.f,
                               const float ty = 0.f, const float tz = 0.f) {
    return AffineTm(Float4(sx, 0.f, 0.f, tx), Float4(0.f, sy, 0.f, ty), Float4(0.f, 0.f, sz, tz));
}

// A geometry group of its own, outside any scene.
class GroupFixture {
public:
    GroupFixture() : group(nullptr, 0) {}

    // Repeated calls add further instances to the same group, so a test can loop over several
    // transforms.
    SceneInstance& addInstance(std::initializer_list<AffineTm> samples) {
        return static_cast<SceneInstance&>(*group.addInstance(transform(samples), nullptr, nullptr));
    }

    GeometryGroup group;
};

} // namespace Tessra::Testing

/*
 * Computes an instance's object-to-world transform at a time, the matrix that carries normals
 * through a transform, and a transform's mean scale.
 */
#include "renderer/scene/displacement/MeshSampling.h"

#include "renderer/scene/SceneInstance.h"

namespace Tessra::Displacement {

AffineTm normalTransform(const AffineTm& tm) {
    const AffineTm linear(Float4(tm[0][0], tm[0][1], tm[0][2], 0.f), Float4(tm[1][0], tm[1][1], tm[1][2], 0.f),
                          Float4(tm[2][0], tm[2][1], tm[2][2], 0.f));
    const AffineTm inverse = linear.inverse();
    // Rows are filled from the inverse's columns, which transposes it; a scale of (2, 1, 1) gives
    // (0.5, 1, 1).
    return AffineTm(Float4(inverse[0][0], inverse[1][0], inverse[2][0], 0.f),
                    Float4(inverse[0][1], inverse[1][1], inverse[2][1], 0.f),
                    Float4(inverse[0][2], inverse[1][2], inverse[2][2], 0.f));
}

AffineTm objectToWorldAt(const SceneInstance& instance, const float time) {
    // With an animated worldToObject the result is its inverse at the time, and objectToWorld is
    // not read.
    if (instance.worldToObject.isStatic()) {
        return instance.objectToWorld.isStatic() ? instance.objectToWorld.staticValue()
                                                 : instance.objectToWorld.evaluate(time);
    }
    return instance.worldToObject.evaluate(time).inverse();
}

// A scale of (1, 2, 3) gives 2, a pure rotation 1.
float meanRowLength(const AffineTm& tm) {
    float sum = 0.f;
    for (int r = 0; r < 3; ++r) {
        sum += std::sqrt(tm[r][0] * tm[r][0] + tm[r][1] * tm[r][1] + tm[r][2] * tm[r][2]);
    }
    return sum / 3.f;
}

} // namespace Tessra::Displacement

#pragma once

#include "base/common/Stack.h"
#include "base/math/AffineTm.h"
#include "renderer/scene/PrimitiveData.h"
#include "renderer/structs/AnimatedIndexedType.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"

#include <algorithm>
#include <cmath>

// Reading the group's arrays at a shutter time, and the transforms, as every displacement step does.
namespace Tessra {
class SceneInstance;
}

namespace Tessra::Displacement {

// Everything of the base mesh is measured in the middle of the shutter interval.
constexpr float MID_TIME = 0.5f;

// The sample blend at time t of values reached through per-sample indices: with n >= 2 samples,
// s = (n - 1) t, i = s truncated (at most n - 2), f = s - i, (1 - f) v(i) + f v(i + 1).
template <typename T, typename ValueAt>
T blendSamples(const int count, const float time, ValueAt const& valueAt) {
    const float s = float(count - 1) * time;
    const int i = std::clamp(int(s), 0, count - 2);
    const float f = s - float(i);
    const T a = valueAt(i);
    const T b = valueAt(i + 1);
    return {a.x * (1.f - f) + b.x * f, a.y * (1.f - f) + b.y * f, a.z * (1.f - f) + b.z * f};
}

// The position of a vertex index at the time.
inline Pos positionAt(const Stack<Pos>& vertices, const AnimatedIndexedType<Pos>& index, const float time) {
    if (index.sampleCount() < 2) {
        return vertices[index.isStatic() ? index.staticValue() : index.sample(0)];
    }
    return blendSamples<Pos>(index.sampleCount(), time, [&](const int k) { return vertices[index.sample(k)]; });
}

// The three corners of an index triplet at the time.
template <typename T, typename Allocator>
void cornersAt(const Stack<T>& values, const AnimatedVecI3<T, Allocator>& indices, const float time, T (&corners)[3]) {
    for (int c = 0; c < 3; ++c) {
        if (indices.sampleCount() < 2) {
            corners[c] = values[indices.first()[c]];
        } else {
            corners[c] = blendSamples<T>(indices.sampleCount(), time,
                                         [&](const int k) { return values[indices.sample(k)[c]]; });
        }
    }
}

inline Pos transformPoint(const AffineTm& tm, const Pos& p) {
    return toPos(tm.transformPoint(toFloat4(p)));
}

// The linear part only.
inline Dir transformVector(const AffineTm& tm, const Dir& d) {
    return {tm[0][0] * d.x + tm[0][1] * d.y + tm[0][2] * d.z, tm[1][0] * d.x + tm[1][1] * d.y + tm[1][2] * d.z,
            tm[2][0] * d.x + tm[2][1] * d.y + tm[2][2] * d.z};
}

// Whether the squared length is finite and greater than 0.
inline bool hasUsableLength(const Dir& d) {
    const float squared = dot(d, d);
    return std::isfinite(squared) && squared > 0.f;
}

// u N0 + v N1 + (1 - u - v) N2, or N0 when that has no usable length; not normalised.
inline Dir blendCornerNormals(const Dir (&normals)[3], const float u, const float v) {
    const Dir sum = normals[0] * u + normals[1] * v + normals[2] * (1.f - u - v);
    return hasUsableLength(sum) ? sum : normals[0];
}

// The transpose of the inverse of the linear part (cofactors over the determinant); normals go
// through it and are normalised again. The translation is 0.
AffineTm normalTransform(const AffineTm& tm);

// The object-to-world transform of an instance at the time.
AffineTm objectToWorldAt(const SceneInstance& instance, float time);

// The mean length of the three rows of the linear part.
float meanRowLength(const AffineTm& tm);

} // namespace Tessra::Displacement

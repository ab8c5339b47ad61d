/*
 * Derives geometric data for displacement from a group's triangles: face normals, tangents shared
 * between faces, and the positions of points inserted on edges. The normals are returned by value,
 * while computeUVTangents stores slot numbers in the triangles and the tangents themselves in the
 * caller's stack, for lookup by those numbers. Interpolated positions are appended to the vertex
 * stack that is passed in, so indices handed out earlier stay valid.
 */
#include "renderer/scene/displacement/DisplacementUtils.h"

#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/displacement/MeshSampling.h"

#include <cstdint>

namespace Tessra::Utils {

namespace {

Dir unitNormal(const Pos (&p)[3]) {
    return normalize(cross(p[1] - p[0], p[2] - p[0]));
}

// One tangent of a vertex: shared by the faces of one channel, one UV index and a common smoothing
// group.
struct TangentSlot {
    std::int32_t channel;
    // The smoothing groups of the face that opened the slot; faces that join later do not widen
    // it.
    std::int32_t smoothingMask;
    std::int32_t tangentIndex;
    std::int32_t uvIndex;
};

using SlotList = Stack<TangentSlot, HybridAllocator<TangentSlot, 2>>;

// The UV index of a corner in the channel, or -1 when the group has no such entry.
std::int32_t cornerUvIndex(const GeometryGroup& group, const std::int32_t mapIndexBase, const std::int32_t channel) {
    if (mapIndexBase < 0 || channel < 0) {
        return -1;
    }
    // Summed in 64 bits because a large base plus the channel could overflow 32. Base 12 and
    // channel 2 read entry 14; the cast back loses nothing once the bound check has passed.
    const std::int64_t at = std::int64_t(mapIndexBase) + channel;
    if (at >= group.mapCoordIndices.size()) {
        return -1;
    }
    const std::int32_t index = group.mapCoordIndices[std::int32_t(at)];
    return index >= 0 && index < group.mapCoords.size() ? index : -1;
}

} // namespace

Dir computeGeometricNormal(const float time, const DisplacedTriangleData& triangle, const GeometryGroup& group) {
    Pos p[3];
    Displacement::cornersAt(group.vertices, triangle.vertexIndices, time, p);
    return unitNormal(p);
}

AnimatedType<Dir> computeGeometricNormal(const DisplacedTriangleData& triangle, const GeometryGroup& group) {
    AnimatedType<Dir> result;
    const int count = triangle.vertexIndices.sampleCount();
    // Zero samples means static indices; the normal then goes into staticValue and the result's
    // sample list is left untouched.
    if (count == 0) {
        Pos p[3];
        for (int c = 0; c < 3; ++c) {
            p[c] = group.vertices[triangle.vertexIndices.staticValue()[c]];
        }
        result.staticValue() = unitNormal(p);
        return result;
    }
    result.samples().resize(count, false);
    for (int k = 0; k < count; ++k) {
        Pos p[3];
        for (int c = 0; c < 3; ++c) {
            p[c] = group.vertices[triangle.vertexIndices.sample(k)[c]];
        }
        result.sample(k) = unitNormal(p);
    }
    return result;
}

void computeUVTangents(GeometryGroup& group, Stack<Dir>& tangents) {
    // One list per position index. Corners are filed under the index of their first time sample,
    // so an animated vertex has a single list.
    Array<SlotList> slots(group.vertices.size());
    for (DisplacedTriangleData& triangle : group.displacedTriangles) {
        if (triangle.displacementMode != DisplacementMode::TANGENT_VECTOR) {
            continue;
        }
        Pos p[3];
        Displacement::cornersAt(group.vertices, triangle.vertexIndices, Displacement::MID_TIME, p);
        std::int32_t uvIndex[3];
        Pos uv[3];
        for (int c = 0; c < 3; ++c) {
            uvIndex[c] = cornerUvIndex(group, triangle.mapIndexBase[c], triangle.tangentChannel);
            uv[c] = uvIndex[c] >= 0 ? group.mapCoords[uvIndex[c]] : Pos();
        }
        // The edge combination along which uv.y stays constant: points (0,0,0), (1,0,0), (0,1,0)
        // with UVs (0,0), (1,0), (0,1) give (1,0,0). Normalising it makes large and small faces
        // count equally in the sum.
        Dir tangent = (uv[2].y - uv[0].y) * (p[1] - p[0]) - (uv[1].y - uv[0].y) * (p[2] - p[0]);
        tangent = Displacement::hasUsableLength(tangent) ? normalize(tangent) : Dir();
        for (int c = 0; c < 3; ++c) {
            SlotList& list = slots[triangle.vertexIndices.first()[c]];
            const TangentSlot* found = nullptr;
            for (const TangentSlot& slot : list) {
                // A face with no smoothing group fails the mask test against every slot, so its
                // corners get tangents of their own.
                if ((slot.smoothingMask & triangle.smoothingGroups) != 0 && slot.channel == triangle.tangentChannel &&
                    slot.uvIndex == uvIndex[c]) {
                    found = &slot;
                    break;
                }
            }
            if (found) {
                tangents[found->tangentIndex] = tangents[found->tangentIndex] + tangent;
                triangle.tangentIndex[c] = found->tangentIndex;
            } else {
                const std::int32_t index = tangents.size();
                list.push(TangentSlot{triangle.tangentChannel, triangle.smoothingGroups, index, uvIndex[c]});
                tangents.push(tangent);
                triangle.tangentIndex[c] = index;
            }
        }
    }
    for (Dir& tangent : tangents) {
        // Opposed tangents can cancel out; normalising such a sum would divide by almost zero.
        if (Displacement::hasUsableLength(tangent)) {
            tangent = normalize(tangent);
        }
    }
}

AnimatedIndexedType<Pos> interpolateAnimatedIndexedType(const AnimatedIndexedType<Pos>& a,
                                                        const AnimatedIndexedType<Pos>& b, const float t,
                                                        Stack<Pos>& vertices) {
    const auto first = [](const AnimatedIndexedType<Pos>& index) {
        return index.isStatic() ? index.staticValue() : index.sample(0);
    };
    // The sample count of a alone decides whether the new point is animated; further samples of b
    // are ignored here.
    if (a.sampleCount() < 2) {
        const Pos point = lerp(vertices[first(a)], vertices[first(b)], t);
        const std::int32_t index = vertices.size();
        vertices.push(point);
        return AnimatedIndexedType<Pos>(index);
    }
    AnimatedIndexedType<Pos> result;
    result.samples().resize(a.sampleCount(), false);
    for (int s = 0; s < a.sampleCount(); ++s) {
        // When b has fewer samples, its last one is repeated: three in a and two in b pair up as
        // 0-0, 1-1 and 2-1.
        const std::int32_t bIndex = b.isStatic() ? b.staticValue() : b.sample(std::min(s, b.sampleCount() - 1));
        const Pos point = lerp(vertices[a.sample(s)], vertices[bIndex], t);
        result.samples()[s] = vertices.size();
        vertices.push(point);
    }
    return result;
}

} // namespace Tessra::Utils

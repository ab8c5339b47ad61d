/*
 * Gathers the normals of the faces around a vertex as sums in the group's normal array and turns
 * them into shading normals. Each addNormal keeps one entry per sample in a row and returns the
 * index of the first, so later normals that belong together join the same entries. postProcess has
 * to follow the last addNormal, because it normalises the sums in place; two of the holders also
 * bend them there by the difference between the base mesh's smooth and geometric normals.
 */
#include "renderer/scene/displacement/VertexNormalHolders.h"

#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/displacement/MeshSampling.h"

#include <algorithm>

namespace Tessra::Displacement {

namespace {

// The returned index stands for the whole run of count entries, so nothing else may push to the
// group's normals before the loop ends.
std::int32_t appendNormals(const Dir* const normals, const int count, GeometryGroup& group) {
    const std::int32_t index = group.normals.size();
    for (int s = 0; s < count; ++s) {
        group.normals.push(normals[s]);
    }
    return index;
}

// The count must be the one the run was appended with, or the sums spill into the entries after
// it.
void addNormals(const std::int32_t index, const Dir* const normals, const int count, GeometryGroup& group) {
    for (int s = 0; s < count; ++s) {
        group.normals[index + s] = group.normals[index + s] + normals[s];
    }
}

// Used on bend differences: a zero difference leaves the normal's direction as it is, where a
// non-finite one would spoil it.
Dir finiteOrZero(const Dir& d) {
    return isFinite(d) ? d : Dir();
}

// The geometric normal of the base triangle of the half-edge's face.
Dir baseFaceNormal(const Context<unsigned int>& context, const HalfEdge<unsigned int>& h) {
    return context.faceNormals[context.mesh->faces[h.face].triangle];
}

// The base triangle's corner normals blended at the half-edge's corner, normalised (corner 0's
// normal when the blend has no length).
Dir baseSmoothNormal(const Context<unsigned int>& context, const HalfEdge<unsigned int>& h) {
    const GeometryGroup& group = *context.group;
    const DisplacedTriangleData& triangle = group.displacedTriangles[context.mesh->faces[h.face].triangle];
    Dir normals[3];
    cornersAt(group.normals, triangle.normalIndices, MID_TIME, normals);
    const Dir sum = normals[0] * h.baryU + normals[1] * h.baryV + normals[2] * (1.f - h.baryU - h.baryV);
    return hasUsableLength(sum) ? normalize(sum) : normals[0];
}

// The number of normal entries of the vertex: one per position sample, one without samples.
int sampleCount(const Vertex<unsigned int>& vertex) {
    return std::max(1, vertex.position.sampleCount());
}

// Normalises the vertex's normals from the index and bends them: normalise(normal + d). A normal
// that has no direction takes the fallback, so that no normal becomes not-a-number.
void bend(GeometryGroup& group, const std::int32_t index, const int count, const Dir& d, const Dir& fallback) {
    for (int s = 0; s < count && index + s < group.normals.size(); ++s) {
        Dir& normal = group.normals[index + s];
        const Dir unit = hasUsableLength(normal) ? normalize(normal) : fallback;
        // Where the displaced surface is still flat this restores the smooth normal: with face (0,
        // 0, 1) and smooth (0.6, 0, 0.8), d is (0.6, 0, -0.2) and unit + d is (0.6, 0, 0.8).
        const Dir bent = unit + d;
        // If d cancels the unit normal, the unbent one is kept.
        normal = hasUsableLength(bent) ? normalize(bent) : unit;
    }
}

} // namespace

// The first entry that shares a bit with the mask takes the normals. An entry keeps the mask it
// was made with, so the order of calls matters: after masks 1 and 3, which share an entry, mask 2
// still starts a new one.
std::int32_t OriginalVertexNormalHolder::addNormal(const std::uint32_t mask, const Dir* const normals, const int count,
                                                   GeometryGroup& group) {
    for (const Normal& entry : mNormals) {
        if (entry.mask & mask) {
            addNormals(entry.index, normals, count, group);
            return entry.index;
        }
    }
    const std::int32_t index = appendNormals(normals, count, group);
    mNormals.push(Normal{index, mask});
    return index;
}

void OriginalVertexNormalHolder::postProcess(Context<unsigned int>& context, Vertex<unsigned int>& vertex) {
    const Dir fallback = baseFaceNormal(context, context.mesh->halfEdges[vertex.halfEdge]);
    for (const Normal& entry : mNormals) {
        // The zero difference means these normals are only normalised, not bent.
        bend(*context.group, entry.index, sampleCount(vertex), Dir(), fallback);
    }
}

// Keeps at most two runs, one for each side of an edge. Normals that share no bit with the first
// mask all go to the second run, whatever their own mask; a zero mFirstMask means that nothing has
// been stored yet.
std::int32_t EdgeVertexNormalHolder::addNormal(const std::uint32_t mask, const Dir* const normals, const int count,
                                               GeometryGroup& group) {
    if (mFirstMask == 0) {
        mFirstMask = mask;
        mFirstIndex = appendNormals(normals, count, group);
        return mFirstIndex;
    }
    if (mask & mFirstMask) {
        addNormals(mFirstIndex, normals, count, group);
        return mFirstIndex;
    }
    if (mSecondIndex < 0) {
        mSecondIndex = appendNormals(normals, count, group);
    } else {
        addNormals(mSecondIndex, normals, count, group);
    }
    return mSecondIndex;
}

void EdgeVertexNormalHolder::postProcess(Context<unsigned int>& context, Vertex<unsigned int>& vertex) {
    if (mFirstIndex < 0) {
        return;
    }
    Mesh<unsigned int>& mesh = *context.mesh;
    GeometryGroup& group = *context.group;
    const HalfEdge<unsigned int>& sideA = mesh.halfEdges[vertex.halfEdge];
    const HalfEdge<unsigned int>* const sideB =
        sideA.twin != NONE<unsigned int> ? &mesh.halfEdges[sideA.twin] : nullptr;
    const Dir faceA = baseFaceNormal(context, sideA);
    // Without a second run both sides were summed into one normal, so the reference is the mean of
    // the two face normals: (0, 0, 1) and (1, 0, 0) give about (0.71, 0, 0.71). At a border edge
    // it is side A's normal alone.
    if (mSecondIndex < 0) {
        Dir f = faceA;
        if (sideB) {
            f = normalize((f + baseFaceNormal(context, *sideB)) * 0.5f);
        }
        bend(group, mFirstIndex, sampleCount(vertex), finiteOrZero(baseSmoothNormal(context, sideA) - f), faceA);
        return;
    }
    Dir dA = finiteOrZero(baseSmoothNormal(context, sideA) - faceA);
    Dir dB = sideB ? finiteOrZero(baseSmoothNormal(context, *sideB) - baseFaceNormal(context, *sideB)) : Dir();
    const DisplacedTriangleData& triangleA = group.displacedTriangles[mesh.faces[sideA.face].triangle];
    // The first run belongs to the side whose normal was added first, which need not be side A.
    // The mask tells which it was, and the differences change places if it was the other side.
    if (std::uint32_t(triangleA.smoothingGroups) != mFirstMask) {
        std::swap(dA, dB);
    }
    bend(group, mFirstIndex, sampleCount(vertex), dA, faceA);
    bend(group, mSecondIndex, sampleCount(vertex), dB, sideB ? baseFaceNormal(context, *sideB) : faceA);
}

// The mask is ignored: all faces around the vertex share one run, and postProcess reads a single
// base triangle.
std::int32_t InnerVertexNormalHolder::addNormal(std::uint32_t, const Dir* const normals, const int count,
                                                GeometryGroup& group) {
    if (mIndex < 0) {
        mIndex = appendNormals(normals, count, group);
        return mIndex;
    }
    for (int s = 0; s < count; ++s) {
        const Dir sum = group.normals[mIndex + s] + normals[s];
        // A normal that would cancel the sum or make it non-finite is dropped and the earlier sum
        // stays: (0, 0, 1) plus (0, 0, -1) remains (0, 0, 1).
        if (isFinite(sum) && !(sum.x == 0.f && sum.y == 0.f && sum.z == 0.f)) {
            group.normals[mIndex + s] = sum;
        }
    }
    return mIndex;
}

void InnerVertexNormalHolder::postProcess(Context<unsigned int>& context, Vertex<unsigned int>& vertex) {
    if (mIndex < 0) {
        return;
    }
    const HalfEdge<unsigned int>& corner = context.mesh->halfEdges[vertex.halfEdge];
    const Dir face = baseFaceNormal(context, corner);
    // The face normal serves twice, as the reference for the difference and as the fallback for a
    // sum without direction.
    bend(*context.group, mIndex, sampleCount(vertex), finiteOrZero(baseSmoothNormal(context, corner) - face), face);
}

} // namespace Tessra::Displacement

#include "renderer/scene/displacement/EdgeSubdivision.h"

#include "base/common/Stack.h"
#include "base/thread/ParallelFor.h"
#include "renderer/cameras/Camera.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/displacement/DisplacementManager.h"
#include "renderer/scene/displacement/DisplacementUtils.h"
#include "renderer/scene/displacement/MapEvaluation.h"
#include "renderer/scene/displacement/MeshSampling.h"

#include <atomic>
#include <cmath>
#include <xmmintrin.h>

namespace Tessra::Displacement {

namespace {

// The flat-map test samples the map at least this often over the face, or factor^2 times.
constexpr int MIN_FLAT_TEST_SAMPLES = 100;
// Faces more than this many times over the size limit skip the flat-map test, which would take
// factor^2 samples.
constexpr float MAX_FLAT_TEST_FACTOR = 100.f;
// Edges at least this share of the face's longest edge are split with it, so that a nearly
// equilateral face is not cut into slivers.
constexpr float SPLIT_EDGE_SHARE = 0.95f;

// Channels of the group that hold coordinates.
int channelCount(const GeometryGroup& group) {
    return std::max(0, group.mapChannelCount);
}

Pos mapCoordAt(const GeometryGroup& group, const std::int64_t entry) {
    if (entry < 0 || entry >= group.mapCoordIndices.size()) {
        return Pos();
    }
    const std::int32_t index = group.mapCoordIndices[std::int32_t(entry)];
    return index >= 0 && index < group.mapCoords.size() ? group.mapCoords[index] : Pos();
}

// Appends, per channel, the coordinates at fraction t from the corner `from` to the corner `to`
// with their index entries; returns the new corner's map-index base, or -1 when either corner has
// none.
std::int32_t appendSplitCoords(GeometryGroup& group, const std::int32_t from, const std::int32_t to, const float t) {
    if (from < 0 || to < 0) {
        return -1;
    }
    const std::int32_t base = group.mapCoordIndices.size();
    for (int k = 0; k < channelCount(group); ++k) {
        const Pos point = lerp(mapCoordAt(group, std::int64_t(from) + k), mapCoordAt(group, std::int64_t(to) + k), t);
        group.mapCoordIndices.push(group.mapCoords.size());
        group.mapCoords.push(point);
    }
    return base;
}

// The xorshift128 generator of the flat-map test, from the same state for every face.
class FlatTestRandom {
public:
    // The next number in [0, 1), from the top 23 bits of the next output.
    float next() {
        const std::uint32_t t = mX ^ (mX << 11);
        mX = mY;
        mY = mZ;
        mZ = mW;
        mW = mW ^ (mW >> 19) ^ t ^ (t >> 8);
        const std::uint32_t word = (mW >> 9) | 0x3F800000u;
        float value;
        std::memcpy(&value, &word, sizeof(value));
        return value - 1.f;
    }

private:
    std::uint32_t mX = 2819103653u;
    std::uint32_t mY = 400413755u;
    std::uint32_t mZ = 980361993u;
    std::uint32_t mW = 247214188u;
};

// The square root as the reciprocal of the approximate reciprocal square root.
float approxSqrt(const float value) {
    return 1.f / _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(value)));
}

// Whether the base triangle's map gives one colour at every sample over the face.
template <typename IndexT>
bool isMapFlat(const Context<IndexT>& context, const DisplacedTriangleData& triangle, const std::int32_t triangleIndex,
               const HalfEdge<IndexT>* const (&corners)[3], const Pos (&points)[3], const float factor) {
    const Abstract::Map* const map = triangle.displacementMap.get();
    if (!map) {
        return false;
    }
    // The corners' map coordinates per channel and shading normals, interpolated at every sample.
    const GeometryGroup& group = *context.group;
    const int channels = channelCount(group);
    Stack<Pos, HybridAllocator<Pos, 30>> cornerCoords;
    cornerCoords.setSize(3 * channels);
    for (int k = 0; k < 3; ++k) {
        for (int ch = 0; ch < channels; ++ch) {
            cornerCoords[3 * ch + k] = mapCoordAt(group, std::int64_t(corners[k]->mapIndexBase) + ch);
        }
    }
    Stack<Pos, HybridAllocator<Pos, 10>> sampleCoords;
    sampleCoords.setSize(channels);
    const Dir normals[3] = {cornerShadingNormal(context, *corners[0]), cornerShadingNormal(context, *corners[1]),
                            cornerShadingNormal(context, *corners[2])};
    const int whole = int(factor);
    const int limit = std::max(MIN_FLAT_TEST_SAMPLES, whole * whole);

    DisplacementContext shading = makeDisplacementContext(context, workerIndex());
    shading.filterSize = context.manager->maxSize;
    shading.triangleData = &triangle;
    shading.geometryNormal = normalize(transformVector(context.normalTm, context.faceNormals[triangleIndex]));
    shading.mapCoords = channels > 0 ? sampleCoords.data() : nullptr;

    // Uniform points of the face (square-root warp of the barycentrics) from a fixed sequence, so
    // that the answer is the same in every run; the first colour that differs ends the test.
    FlatTestRandom random;
    Rgb first;
    for (int sample = 0; sample < limit; ++sample) {
        const float u1 = random.next();
        const float u2 = random.next();
        const float s = approxSqrt(u1);
        const float w[3] = {s * (1.f - u2), s * u2, 1.f - s};
        shading.position = {points[0].x * w[0] + points[1].x * w[1] + points[2].x * w[2],
                            points[0].y * w[0] + points[1].y * w[1] + points[2].y * w[2],
                            points[0].z * w[0] + points[1].z * w[1] + points[2].z * w[2]};
        shading.shadingNormal = normalize(normals[0] * w[0] + normals[1] * w[1] + normals[2] * w[2]);
        for (int ch = 0; ch < channels; ++ch) {
            const Pos& a = cornerCoords[3 * ch];
            const Pos& b = cornerCoords[3 * ch + 1];
            const Pos& c = cornerCoords[3 * ch + 2];
            sampleCoords[ch] = {a.x * w[0] + b.x * w[1] + c.x * w[2], a.y * w[0] + b.y * w[1] + c.y * w[2],
                                a.z * w[0] + b.z * w[1] + c.z * w[2]};
        }
        float alpha = 0.f;
        const Rgb colour = map->evalColor(shading, nullptr, alpha);
        if (sample == 0) {
            first = colour;
        } else if (colour.r != first.r || colour.g != first.g || colour.b != first.b) {
            return false;
        }
    }
    return true;
}

// The size test of one face (see evaluateEdgesForSubdivision).
template <typename IndexT>
void evaluateFace(Context<IndexT>& context, const std::uint64_t faceIndex, std::atomic<bool>& wanted) {
    Mesh<IndexT>& mesh = *context.mesh;
    Face<IndexT>& face = mesh.faces[faceIndex];
    if ((face.flags & (FaceFlag::FINISHED | FaceFlag::FLAT)) || !context.running()) {
        return;
    }
    const DisplacementManager& manager = *context.manager;
    const GeometryGroup& group = *context.group;
    HalfEdge<IndexT>& h0 = mesh.halfEdges[face.halfEdge];
    HalfEdge<IndexT>& h1 = mesh.halfEdges[h0.next];
    HalfEdge<IndexT>* const h[3] = {&h0, &h1, &mesh.halfEdges[h1.next]};
    // The corners in world space at mid-shutter, and the longest edge, which decides the face.
    Pos p[3];
    for (int k = 0; k < 3; ++k) {
        p[k] = transformPoint(context.tm, positionAt(group.vertices, mesh.vertices[h[k]->vertex].position, MID_TIME));
    }
    const float e[3] = {length(p[0] - p[1]), length(p[1] - p[2]), length(p[2] - p[0])};
    const int longest = e[2] > std::max(e[0], e[1]) ? 2 : (e[0] < e[1] ? 1 : 0);
    const float b = e[longest];

    // c: how many times the longest edge exceeds the allowed size, in world units, or in pixels at
    // whichever of its ends the camera sees it longest from (out of view the limit is relaxed).
    float c;
    if (!manager.projected) {
        c = b / manager.maxSize;
    } else {
        const float limit =
            manager.maxSize * ((face.flags & FaceFlag::IN_FRUSTUM) ? 1.f : manager.outOfFrustumMultiplier);
        const auto ratioAt = [&](const int corner) {
            const Dir n = cornerShadingNormal(context, *h[corner]);
            return (manager.camera->pixelToWorldRatio(MID_TIME, p[corner], &n, 1.f) +
                    manager.camera->pixelToWorldRatio(MID_TIME, p[corner], nullptr, 1.f)) /
                   2.f;
        };
        c = b / std::min(ratioAt(longest), ratioAt((longest + 1) % 3)) / limit;
    }

    const DisplacedTriangleData& triangle = group.displacedTriangles[face.triangle];
    // A face whose map gives one value everywhere gains nothing from cutting: marked FLAT, later
    // size tests skip it.
    if (c > 1.f && c <= MAX_FLAT_TEST_FACTOR && triangle.detectFlatMap) {
        const HalfEdge<IndexT>* const corners[3] = {h[0], h[1], h[2]};
        if (isMapFlat(context, triangle, face.triangle, corners, p, c)) {
            face.flags |= FaceFlag::FLAT;
        }
    }
    if (c > 1.f && std::isfinite(c)) {
        // Written once, so that faces on other workers do not fight over the flag's cache line.
        if (!wanted.load(std::memory_order_relaxed)) {
            wanted.store(true, std::memory_order_relaxed);
        }
        for (int k = 0; k < 3; ++k) {
            const float ratio = e[k] / b;
            if (ratio > SPLIT_EDGE_SHARE && ratio * c > 1.f) {
                h[k]->flags |= HalfEdgeFlag::MARKED;
                h[k]->splitAtBits = toHalfBits(splitFraction(ratio, c));
            }
        }
    } else {
        face.flags |= FaceFlag::FINISHED;
    }
}

} // namespace

float splitFraction(const float ratio, const float factor) {
    const float pieces = std::ceil(ratio * factor);
    return std::max(1.f, std::floor(pieces / 2.f)) / pieces;
}

template <typename IndexT>
bool evaluateEdgesForSubdivision(Context<IndexT>& context) {
    Mesh<IndexT>& mesh = *context.mesh;
    const std::uint64_t count = mesh.faces.size();
    const std::uint64_t first = 0;
    std::atomic<bool> wanted{false};
    parallelFor(first, count, context.manager->grainFor(count), TASK_PRIORITY_NORMAL, context.manager->scheduler,
                Optional<long long>(),
                [&context, &wanted](const std::uint64_t i) { evaluateFace(context, i, wanted); });

    for (std::uint64_t f = 0; f < count; ++f) {
        const Face<IndexT>& face = mesh.faces[f];
        if (face.flags & (FaceFlag::FINISHED | FaceFlag::FLAT)) {
            continue;
        }
        IndexT index = face.halfEdge;
        for (int k = 0; k < 3; ++k) {
            const HalfEdge<IndexT>& h = mesh.halfEdges[index];
            if (h.twin != NONE<IndexT>) {
                HalfEdge<IndexT>& twin = mesh.halfEdges[h.twin];
                if (!(h.flags & HalfEdgeFlag::MARKED)) {
                    twin.flags &= std::uint8_t(~HalfEdgeFlag::MARKED);
                }
                mesh.faces[twin.face].flags |= FaceFlag::NEIGHBOUR_ACTIVE;
            }
            index = h.next;
        }
    }
    return wanted.load();
}

template <typename IndexT>
void splitEdges(Context<IndexT>& context) {
    Mesh<IndexT>& mesh = *context.mesh;
    const std::uint64_t count = mesh.halfEdges.size();
    for (std::uint64_t j = 0; j < count && context.running(); ++j) {
        HalfEdge<IndexT>& h = mesh.halfEdges[j];
        if (h.flags & HalfEdgeFlag::SKIP_ONCE) {
            h.flags &= std::uint8_t(~HalfEdgeFlag::SKIP_ONCE);
            continue;
        }
        if (!(h.flags & HalfEdgeFlag::MARKED)) {
            continue;
        }
        h.flags &= std::uint8_t(~HalfEdgeFlag::MARKED);
        HalfEdge<IndexT>* twin = nullptr;
        if (h.twin != NONE<IndexT>) {
            twin = &mesh.halfEdges[h.twin];
            twin->flags &= std::uint8_t(~HalfEdgeFlag::MARKED);
        }
        const IndexT end = mesh.halfEdges[h.next].vertex;
        const StaticArray<MeshRecord<IndexT, Vertex>, 2> ends(MeshRecord<IndexT, Vertex>{h.vertex, &mesh.vertices[h.vertex]},
                                                              MeshRecord<IndexT, Vertex>{end, &mesh.vertices[end]});
        const StaticArray<MeshRecord<IndexT, HalfEdge>, 2> edge(MeshRecord<IndexT, HalfEdge>{IndexT(j), &h},
                                                                MeshRecord<IndexT, HalfEdge>{h.twin, twin});
        splitEdge(ends, edge, fromHalfBits(h.splitAtBits), context);
    }
}

template <typename IndexT>
void splitEdge(const StaticArray<MeshRecord<IndexT, Vertex>, 2>& ends,
               const StaticArray<MeshRecord<IndexT, HalfEdge>, 2>& edge, const float t, Context<IndexT>& context) {
    Mesh<IndexT>& mesh = *context.mesh;
    GeometryGroup& group = *context.group;
    HalfEdge<IndexT>& h = *edge[0].element;
    HalfEdge<IndexT>* const twin = edge[1].element;
    const Vertex<IndexT>& a = *ends[0].element;
    const Vertex<IndexT>& b = *ends[1].element;

    const IndexT nIndex = IndexT(mesh.halfEdges.reserveIndex());
    const IndexT mIndex = IndexT(mesh.vertices.reserveIndex());
    HalfEdge<IndexT>& n = mesh.halfEdges[nIndex];
    Vertex<IndexT>& m = mesh.vertices[mIndex];

    n.flags = h.flags | HalfEdgeFlag::NEW_VERTEX;
    m.word = a.word * Float4(1.f - t) + b.word * Float4(t);
    m.position = Utils::interpolateAnimatedIndexedType(a.position, b.position, t, group.vertices);
    m.halfEdge = nIndex;
    m.flags = VertexFlag::NOT_EVALUATED | ((n.flags & HalfEdgeFlag::ON_BASE_EDGE) ? VertexFlag::ON_BASE_EDGE : 0);

    HalfEdge<IndexT>& after = mesh.halfEdges[h.next];
    n.mapIndexBase = appendSplitCoords(group, h.mapIndexBase, after.mapIndexBase, t);
    n.baryU = h.baryU * (1.f - t) + after.baryU * t;
    n.baryV = h.baryV * (1.f - t) + after.baryV * t;
    n.vertex = mIndex;
    n.next = h.next;
    n.prev = edge[0].index;
    n.face = h.face;
    after.prev = nIndex;
    h.next = nIndex;

    if (!twin) {
        return;
    }
    twin->flags |= HalfEdgeFlag::SKIP_ONCE;
    const IndexT kIndex = IndexT(mesh.halfEdges.reserveIndex());
    HalfEdge<IndexT>& k = mesh.halfEdges[kIndex];
    HalfEdge<IndexT>& twinNext = mesh.halfEdges[twin->next];
    k.mapIndexBase = twin->mapIndexBase;
    k.baryU = twin->baryU;
    k.baryV = twin->baryV;
    const std::int32_t twinBase = appendSplitCoords(group, twinNext.mapIndexBase, twin->mapIndexBase, t);
    twin->baryU = twinNext.baryU * (1.f - t) + twin->baryU * t;
    twin->baryV = twinNext.baryV * (1.f - t) + twin->baryV * t;
    twin->mapIndexBase = twinBase;
    k.vertex = twin->vertex;
    k.face = twin->face;
    k.prev = twin->prev;
    k.next = edge[1].index;
    k.twin = nIndex;
    n.twin = kIndex;
    mesh.halfEdges[twin->prev].next = kIndex;
    twin->vertex = mIndex;
    twin->prev = kIndex;
    k.flags |= twin->flags;
    twin->flags |= HalfEdgeFlag::NEW_VERTEX;
}

template bool evaluateEdgesForSubdivision<unsigned int>(Context<unsigned int>&);
template void splitEdges<unsigned int>(Context<unsigned int>&);
template void splitEdge<unsigned int>(const StaticArray<MeshRecord<unsigned int, Vertex>, 2>&,
                                      const StaticArray<MeshRecord<unsigned int, HalfEdge>, 2>&, float,
                                      Context<unsigned int>&);

} // namespace Tessra::Displacement

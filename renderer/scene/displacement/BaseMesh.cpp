#include "renderer/scene/displacement/BaseMesh.h"

#include "base/common/Array.h"
#include "base/common/Stack.h"
#include "renderer/cameras/Camera.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/displacement/DisplacementManager.h"
#include "renderer/scene/displacement/DisplacementUtils.h"
#include "renderer/scene/displacement/MapEvaluation.h"
#include "renderer/scene/displacement/MeshSampling.h"

#include <cmath>

namespace Tessra::Displacement {

namespace {

template <typename IndexT>
struct BaseMeshHalfEdge {
    IndexT index;
    HalfEdge<IndexT>* halfEdge;
    // The key of the vertex where the half-edge ends.
    std::int64_t toKey;
};

// The mesh vertex made for one key (a welded group vertex or one corner of an unwelded triangle),
// the half-edges that start there and the distinct normal indices of its corners.
template <typename IndexT>
struct BaseMeshVertex {
    std::int32_t index = -1;
    Vertex<IndexT>* vertex = nullptr;
    Stack<BaseMeshHalfEdge<IndexT>, HybridAllocator<BaseMeshHalfEdge<IndexT>, 6>> halfEdges;
    Stack<std::uint64_t, HybridAllocator<std::uint64_t, 6>> normalIndexList;

    // Makes the mesh vertex of the triangle's corner: on the group's positions of that corner when
    // welded, else on copies of them appended to the group's vertices.
    void initialize(const int corner, const DisplacedTriangleData& triangle, Context<IndexT>& context) {
        Mesh<IndexT>& mesh = *context.mesh;
        Stack<Pos>& positions = context.group->vertices;
        const std::uint64_t reserved = mesh.vertices.reserveIndex();
        index = std::int32_t(reserved);
        vertex = &mesh.vertices[reserved];
        const auto& indices = triangle.vertexIndices;
        const auto place = [&](const std::int32_t source) {
            if (triangle.weldVertices) {
                return source;
            }
            const Pos copy = positions[source];
            positions.push(copy);
            return std::int32_t(positions.size() - 1);
        };
        if (indices.isStatic()) {
            vertex->position.setStaticValue(place(indices.staticValue()[corner]));
        } else {
            vertex->position.samples().resize(indices.sampleCount(), false);
            for (int k = 0; k < indices.sampleCount(); ++k) {
                vertex->position.samples()[k] = place(indices.sample(k)[corner]);
            }
        }
        vertex->flags = VertexFlag::BASE_VERTEX;
    }
};

// The barycentric coordinates (u, v) of the corners 0, 1 and 2 of a base triangle.
constexpr float CORNER_BARY[3][2] = {{1.f, 0.f}, {0.f, 1.f}, {0.f, 0.f}};

// The vertex table of the group's displaced triangles: one entry per group vertex (the keys of
// welded corners), then three per unwelded triangle.
template <typename IndexT>
Array<BaseMeshVertex<IndexT>> makeVertexTable(const GeometryGroup& group) {
    std::int64_t keyCount = group.vertices.size();
    for (const DisplacedTriangleData& triangle : group.displacedTriangles) {
        keyCount += triangle.weldVertices ? 0 : 3;
    }
    Array<BaseMeshVertex<IndexT>> table{};
    table.resize(std::int32_t(keyCount), false);
    return table;
}

// For each corner c of a triangle with these vertex keys, the free half-edge from corner c + 1 to
// corner c that an earlier triangle left, if any: the twin of the new half-edge from c to c + 1.
template <typename IndexT>
void findTwins(Array<BaseMeshVertex<IndexT>>& table, const std::int64_t (&keys)[3],
               BaseMeshHalfEdge<IndexT>* (&twins)[3]) {
    for (int c = 0; c < 3; ++c) {
        for (BaseMeshHalfEdge<IndexT>& candidate : table[std::int32_t(keys[(c + 1) % 3])].halfEdges) {
            if (candidate.toKey == keys[c]) {
                if (candidate.halfEdge->twin == NONE<IndexT>) {
                    twins[c] = &candidate;
                }
                break;
            }
        }
    }
}

// Makes the face of triangle i with its three half-edges, links them into a cycle and to their
// twins, and records at each corner's vertex the half-edge that starts there and the corner's
// normal index.
template <typename IndexT>
Face<IndexT>& linkFace(Mesh<IndexT>& mesh, Array<BaseMeshVertex<IndexT>>& table, const DisplacedTriangleData& triangle,
                       const std::int32_t i, const std::int64_t (&keys)[3],
                       BaseMeshHalfEdge<IndexT>* const (&twins)[3]) {
    IndexT halfEdges[3];
    for (IndexT& index : halfEdges) {
        index = IndexT(mesh.halfEdges.reserveIndex());
    }
    const IndexT faceIndex = IndexT(mesh.faces.reserveIndex());
    Face<IndexT>& face = mesh.faces[faceIndex];
    face.halfEdge = halfEdges[0];
    face.triangle = i;
    face.flags = 0;
    for (int c = 0; c < 3; ++c) {
        BaseMeshVertex<IndexT>& base = table[std::int32_t(keys[c])];
        HalfEdge<IndexT>& h = mesh.halfEdges[halfEdges[c]];
        h.vertex = IndexT(base.index);
        h.next = halfEdges[(c + 1) % 3];
        h.prev = halfEdges[(c + 2) % 3];
        h.face = faceIndex;
        h.mapIndexBase = triangle.mapIndexBase[c];
        h.baryU = CORNER_BARY[c][0];
        h.baryV = CORNER_BARY[c][1];
        h.flags = HalfEdgeFlag::ON_BASE_EDGE | (triangle.edgeFlags[(c + 2) % 3] ? HalfEdgeFlag::VISIBLE : 0);
        h.splitAtBits = 0;
        if (twins[c] && twins[c]->halfEdge->twin == NONE<IndexT>) {
            h.twin = twins[c]->index;
            twins[c]->halfEdge->twin = halfEdges[c];
        }
        if (base.vertex->halfEdge == NONE<IndexT>) {
            base.vertex->halfEdge = halfEdges[c];
        }
        base.halfEdges.push(BaseMeshHalfEdge<IndexT>{halfEdges[c], &h, keys[(c + 1) % 3]});
        const std::uint64_t normalIndex = std::uint32_t(triangle.normalIndices.first()[c]);
        bool listed = false;
        for (const std::uint64_t known : base.normalIndexList) {
            listed = listed || known == normalIndex;
        }
        if (!listed) {
            base.normalIndexList.push(normalIndex);
        }
    }
    return face;
}

// Whether face i may be seen: with one instance, whether the box of its corners displaced by the
// triangle's displacement range meets the camera frustum; with several, always.
template <typename IndexT>
bool mayBeSeen(const Context<IndexT>& context, const DisplacedTriangleData& triangle, const std::int32_t i) {
    if (context.severalInstances) {
        return true;
    }
    Pos corners[3];
    cornersAt(context.group->vertices, triangle.vertexIndices, MID_TIME, corners);
    const Dir n = normalize(transformVector(context.normalTm, context.faceNormals[i]));
    BoundingBox<Pos> box = BoundingBox<Pos>::empty();
    for (const Pos& corner : corners) {
        const Pos p = transformPoint(context.tm, corner);
        box.add(p + n * triangle.minDisplacement);
        box.add(p + n * triangle.maxDisplacement);
    }
    return context.manager->camera->intersectsFrustum(MID_TIME, box);
}

// Every vertex's direction: the normalised sum of the distinct normals of its corners.
template <typename IndexT>
void setVertexNormals(const Array<BaseMeshVertex<IndexT>>& table, const GeometryGroup& group) {
    for (const BaseMeshVertex<IndexT>& base : table) {
        if (!base.vertex) {
            continue;
        }
        Dir sum;
        for (const std::uint64_t normalIndex : base.normalIndexList) {
            sum = sum + group.normals[std::int32_t(normalIndex)];
        }
        base.vertex->setDirection(hasUsableLength(sum) ? normalize(sum) : Dir());
    }
}

} // namespace

template <typename IndexT>
void copyBaseMeshToDisplacementMesh(Context<IndexT>& context) {
    Mesh<IndexT>& mesh = *context.mesh;
    GeometryGroup& group = *context.group;
    mesh.vertices.clear();
    Array<BaseMeshVertex<IndexT>> table = makeVertexTable<IndexT>(group);
    std::int64_t nextKey = group.vertices.size();

    // One face per triangle, its vertices made at first use: welded corners share the group
    // vertex's key, unwelded ones get keys of their own.
    for (std::int32_t i = 0; i < group.displacedTriangles.size() && context.running(); ++i) {
        const DisplacedTriangleData& triangle = group.displacedTriangles[i];
        if (triangle.waterLevel > -std::numeric_limits<float>::infinity()) {
            context.hasWaterLevel = true;
        }
        std::int64_t keys[3];
        for (int c = 0; c < 3; ++c) {
            keys[c] = triangle.weldVertices ? std::int64_t(triangle.vertexIndices.first()[c]) : nextKey++;
        }
        for (int c = 0; c < 3; ++c) {
            if (!table[std::int32_t(keys[c])].vertex) {
                table[std::int32_t(keys[c])].initialize(c, triangle, context);
            }
        }
        BaseMeshHalfEdge<IndexT>* twins[3] = {};
        findTwins(table, keys, twins);
        Face<IndexT>& face = linkFace(mesh, table, triangle, i, keys, twins);
        if (mayBeSeen(context, triangle, i)) {
            face.flags |= FaceFlag::IN_FRUSTUM;
        }
    }
    if (!context.running()) {
        return;
    }
    setVertexNormals(table, group);
    // The tangents and the map values that subdivision starts from.
    Utils::computeUVTangents(group, context.uvTangents);
    const std::uint64_t count = mesh.vertices.size();
    for (std::uint64_t v = 0; v < count; ++v) {
        evalDisplacementMap(mesh.vertices[v], context, 0);
    }
}

template void copyBaseMeshToDisplacementMesh<unsigned int>(Context<unsigned int>&);

} // namespace Tessra::Displacement

#include "renderer/scene/displacement/WaterLevel.h"

#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/displacement/EdgeSubdivision.h"
#include "renderer/scene/displacement/Triangulation.h"

namespace Tessra::Displacement {

namespace {

// The surface triangle that the half-edge's face was cut from.
template <typename IndexT>
const DisplacedTriangleData& triangleOf(const Context<IndexT>& context, const HalfEdge<IndexT>& h) {
    return context.group->displacedTriangles[context.mesh->faces[h.face].triangle];
}

template <typename IndexT>
bool underWater(const Mesh<IndexT>& mesh, const IndexT v) {
    return (mesh.vertices[v].flags & VertexFlag::UNDER_WATER) != 0;
}

// Marks the vertices of scalar-displaced triangles whose map value lies below the triangle's water
// level; false when there is none, and the mesh stays as it is.
template <typename IndexT>
bool markUnderWater(Context<IndexT>& context) {
    Mesh<IndexT>& mesh = *context.mesh;
    bool marked = false;
    const std::uint64_t vertexCount = mesh.vertices.size();
    for (std::uint64_t v = 0; v < vertexCount; ++v) {
        Vertex<IndexT>& vertex = mesh.vertices[v];
        if (vertex.halfEdge == NONE<IndexT>) {
            continue;
        }
        const DisplacedTriangleData& triangle = triangleOf(context, mesh.halfEdges[vertex.halfEdge]);
        if (triangle.displacementMode == DisplacementMode::SCALAR && triangle.waterLevel > vertex.amount()) {
            vertex.flags |= VertexFlag::UNDER_WATER;
            marked = true;
        }
    }
    return marked;
}

// Splits every edge with one end under water and one above at the point where the map value,
// linear along the edge, equals the water level, so that the later cut runs along the water line.
template <typename IndexT>
void splitAtWaterLine(Context<IndexT>& context) {
    Mesh<IndexT>& mesh = *context.mesh;
    const std::uint64_t halfEdgeCount = mesh.halfEdges.size();
    for (std::uint64_t j = 0; j < halfEdgeCount; ++j) {
        HalfEdge<IndexT>& h = mesh.halfEdges[j];
        if (h.flags & HalfEdgeFlag::SKIP_ONCE) {
            h.flags &= std::uint8_t(~HalfEdgeFlag::SKIP_ONCE);
            continue;
        }
        const IndexT a = h.vertex;
        const IndexT b = mesh.halfEdges[h.next].vertex;
        if (underWater(mesh, a) == underWater(mesh, b)) {
            continue;
        }
        const float level = triangleOf(context, h).waterLevel;
        const float t = (level - mesh.vertices[a].amount()) / (mesh.vertices[b].amount() - mesh.vertices[a].amount());
        // The crossing belongs to another triangle's level, or there is none: no cut here.
        if (!(t >= 0.f && t <= 1.f)) {
            continue;
        }
        HalfEdge<IndexT>* const twin = h.twin != NONE<IndexT> ? &mesh.halfEdges[h.twin] : nullptr;
        const StaticArray<MeshRecord<IndexT, Vertex>, 2> ends(MeshRecord<IndexT, Vertex>{a, &mesh.vertices[a]},
                                                              MeshRecord<IndexT, Vertex>{b, &mesh.vertices[b]});
        const StaticArray<MeshRecord<IndexT, HalfEdge>, 2> edge(MeshRecord<IndexT, HalfEdge>{IndexT(j), &h},
                                                                MeshRecord<IndexT, HalfEdge>{h.twin, twin});
        splitEdge(ends, edge, t, context);
    }
}

// Marks every face with a corner under water; the copy-back leaves those faces out.
template <typename IndexT>
void markFacesTouchingWater(Mesh<IndexT>& mesh) {
    const std::uint64_t faceCount = mesh.faces.size();
    for (std::uint64_t f = 0; f < faceCount; ++f) {
        Face<IndexT>& face = mesh.faces[f];
        IndexT index = face.halfEdge;
        for (int k = 0; k < 3; ++k) {
            const HalfEdge<IndexT>& h = mesh.halfEdges[index];
            if (underWater(mesh, h.vertex)) {
                face.flags |= FaceFlag::TOUCHES_WATER;
            }
            index = h.next;
        }
    }
}

} // namespace

template <typename IndexT>
void processWaterLevel(Context<IndexT>& context) {
    if (!context.running() || context.mesh->vertices.size() == 0) {
        return;
    }
    if (!markUnderWater(context)) {
        return;
    }
    splitAtWaterLine(context);
    if (!context.running()) {
        return;
    }
    // The split edges leave faces with new vertices on their sides: cut them into triangles again.
    triangulateFaces(context);
    markFacesTouchingWater(*context.mesh);
}

template void processWaterLevel<unsigned int>(Context<unsigned int>&);

} // namespace Tessra::Displacement

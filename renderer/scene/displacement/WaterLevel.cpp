#include "renderer/scene/displacement/WaterLevel.h"

#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/displacement/EdgeSubdivision.h"
#include "renderer/scene/displacement/Triangulation.h"

namespace Tessra::Displacement {

template <typename IndexT>
void processWaterLevel(Context<IndexT>& context) {
    Mesh<IndexT>& mesh = *context.mesh;
    const GeometryGroup& group = *context.group;
    if (!context.running() || mesh.vertices.size() == 0) {
        return;
    }
    const auto triangleOf = [&](const HalfEdge<IndexT>& h) -> const DisplacedTriangleData& {
        return group.displacedTriangles[mesh.faces[h.face].triangle];
    };
    bool marked = false;
    const std::uint64_t vertexCount = mesh.vertices.size();
    for (std::uint64_t v = 0; v < vertexCount; ++v) {
        Vertex<IndexT>& vertex = mesh.vertices[v];
        if (vertex.halfEdge == NONE<IndexT>) {
            continue;
        }
        const DisplacedTriangleData& triangle = triangleOf(mesh.halfEdges[vertex.halfEdge]);
        if (triangle.displacementMode == 0 && triangle.waterLevel > vertex.amount()) {
            vertex.flags |= VertexFlag::UNDER_WATER;
            marked = true;
        }
    }
    if (!marked) {
        return;
    }
    const auto underWater = [&mesh](const IndexT v) { return (mesh.vertices[v].flags & VertexFlag::UNDER_WATER) != 0; };
    const std::uint64_t halfEdgeCount = mesh.halfEdges.size();
    for (std::uint64_t j = 0; j < halfEdgeCount; ++j) {
        HalfEdge<IndexT>& h = mesh.halfEdges[j];
        if (h.flags & HalfEdgeFlag::SKIP_ONCE) {
            h.flags &= std::uint8_t(~HalfEdgeFlag::SKIP_ONCE);
            continue;
        }
        const IndexT a = h.vertex;
        const IndexT b = mesh.halfEdges[h.next].vertex;
        if (underWater(a) == underWater(b)) {
            continue;
        }
        const float level = triangleOf(h).waterLevel;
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
    if (!context.running()) {
        return;
    }
    triangulateFaces(context);
    const std::uint64_t faceCount = mesh.faces.size();
    for (std::uint64_t f = 0; f < faceCount; ++f) {
        Face<IndexT>& face = mesh.faces[f];
        IndexT index = face.halfEdge;
        for (int k = 0; k < 3; ++k) {
            const HalfEdge<IndexT>& h = mesh.halfEdges[index];
            if (underWater(h.vertex)) {
                face.flags |= FaceFlag::TOUCHES_WATER;
            }
            index = h.next;
        }
    }
}

template void processWaterLevel<unsigned int>(Context<unsigned int>&);

} // namespace Tessra::Displacement

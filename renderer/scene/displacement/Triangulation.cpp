#include "renderer/scene/displacement/Triangulation.h"

#include "base/thread/ParallelFor.h"
#include "renderer/cameras/Camera.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/displacement/DisplacementManager.h"
#include "renderer/scene/displacement/MeshSampling.h"

#include <algorithm>

namespace Tessra::Displacement {

namespace {

// Sets up the reserved half-edge with the corner data of the half-edge of the same face that starts
// at the same vertex.
template <typename IndexT>
IndexT newHalfEdge(Mesh<IndexT>& mesh, const IndexT index, const HalfEdge<IndexT>& corner) {
    HalfEdge<IndexT>& h = mesh.halfEdges[index];
    h.vertex = corner.vertex;
    h.mapIndexBase = corner.mapIndexBase;
    h.baryU = corner.baryU;
    h.baryV = corner.baryV;
    return index;
}

template <typename IndexT>
void makeTwins(Mesh<IndexT>& mesh, const IndexT a, const IndexT b) {
    mesh.halfEdges[a].twin = b;
    mesh.halfEdges[b].twin = a;
}

// Links the three half-edges into a cycle of the face, which starts at the first.
template <typename IndexT>
void makeTriangle(Mesh<IndexT>& mesh, const IndexT face, const IndexT a, const IndexT b, const IndexT c) {
    const IndexT cycle[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
        HalfEdge<IndexT>& h = mesh.halfEdges[cycle[k]];
        h.next = cycle[(k + 1) % 3];
        h.prev = cycle[(k + 2) % 3];
        h.face = face;
    }
    mesh.faces[face].halfEdge = a;
}

// Sets up the reserved face as a piece of `from`.
template <typename IndexT>
IndexT newFace(Mesh<IndexT>& mesh, const IndexT index, const Face<IndexT>& from) {
    Face<IndexT>& face = mesh.faces[index];
    face.triangle = from.triangle;
    face.flags = from.flags & (FaceFlag::FINISHED | FaceFlag::FLAT);
    return index;
}

// Sets or clears the frustum flag of the face from its displaced box.
template <typename IndexT>
void updateFrustumFlag(Context<IndexT>& context, const IndexT faceIndex) {
    Mesh<IndexT>& mesh = *context.mesh;
    Face<IndexT>& face = mesh.faces[faceIndex];
    if (context.severalInstances) {
        face.flags |= FaceFlag::IN_FRUSTUM;
        return;
    }
    const GeometryGroup& group = *context.group;
    const DisplacedTriangleData& triangle = group.displacedTriangles[face.triangle];
    const Dir n = normalize(transformVector(context.normalTm, context.faceNormals[face.triangle]));
    BoundingBox<Pos> box = BoundingBox<Pos>::empty();
    IndexT index = face.halfEdge;
    for (int k = 0; k < 3; ++k) {
        const HalfEdge<IndexT>& h = mesh.halfEdges[index];
        const Pos p = transformPoint(context.tm, positionAt(group.vertices, mesh.vertices[h.vertex].position, MID_TIME));
        box.add(p + n * triangle.maxDisplacement);
        box.add(p + n * triangle.minDisplacement);
        index = h.next;
    }
    if (context.manager->camera->intersectsFrustum(MID_TIME, box)) {
        face.flags |= FaceFlag::IN_FRUSTUM;
    } else {
        face.flags &= std::uint8_t(~FaceFlag::IN_FRUSTUM);
    }
}

// A face has at most six half-edges after one split sweep; more would be a broken mesh.
constexpr int MAX_CUTS = 3;
constexpr int MAX_CYCLE_STEPS = 64;

// The number of new vertices on the face's edges that its cut uses: 1 to 3, or 0 for no cut.
template <typename IndexT>
int cutsOf(const Mesh<IndexT>& mesh, const Face<IndexT>& face) {
    int k = 0;
    IndexT index = face.halfEdge;
    int steps = 0;
    do {
        const HalfEdge<IndexT>& h = mesh.halfEdges[index];
        if (h.flags & HalfEdgeFlag::NEW_VERTEX) {
            ++k;
        }
        index = h.next;
    } while (index != face.halfEdge && ++steps < MAX_CYCLE_STEPS);
    return k >= 1 && k <= MAX_CUTS ? k : 0;
}

// Clears the new-vertex flag of the face's half-edges and collects, into `collected`, the first
// MAX_CUTS + 1 of those that had it; returns how many had it.
template <typename IndexT>
int takeNewVertexEdges(Mesh<IndexT>& mesh, const Face<IndexT>& face, IndexT (&collected)[MAX_CUTS + 1]) {
    int k = 0;
    IndexT index = face.halfEdge;
    int steps = 0;
    do {
        HalfEdge<IndexT>& h = mesh.halfEdges[index];
        if (h.flags & HalfEdgeFlag::NEW_VERTEX) {
            h.flags &= std::uint8_t(~HalfEdgeFlag::NEW_VERTEX);
            if (k <= MAX_CUTS) {
                collected[k] = index;
            }
            ++k;
        }
        index = h.next;
    } while (index != face.halfEdge && ++steps < MAX_CYCLE_STEPS);
    return k;
}

// Three cut edges: the middle triangle joins the new vertices (it keeps the face's index f), one
// triangle at each corner; the corner faces go to `made`, their count is returned.
template <typename IndexT>
int cutThreeEdges(Mesh<IndexT>& mesh, const IndexT f, const IndexT (&collected)[MAX_CUTS + 1], const auto& cutEdge,
                  const auto& cutFace, IndexT (&made)[3]) {
    const IndexT s[3] = {collected[0], collected[1], collected[2]};
    const IndexT after[3] = {mesh.halfEdges[s[0]].next, mesh.halfEdges[s[1]].next, mesh.halfEdges[s[2]].next};
    IndexT inner[3];
    IndexT outer[3];
    for (int j = 0; j < 3; ++j) {
        inner[j] = cutEdge(s[j]);
        outer[j] = cutEdge(s[(j + 1) % 3]);
        makeTwins(mesh, inner[j], outer[j]);
    }
    makeTriangle(mesh, f, inner[0], inner[1], inner[2]);
    for (int j = 0; j < 3; ++j) {
        const IndexT corner = cutFace();
        makeTriangle(mesh, corner, outer[j], s[j], after[j]);
        made[j] = corner;
    }
    return 3;
}

// Cuts the face, taking its new half-edges and faces from the cursors, which lie in blocks that
// the caller reserved for it.
template <typename IndexT>
void triangulateFace(Context<IndexT>& context, const IndexT f, IndexT& halfEdge, IndexT& nextFace) {
    Mesh<IndexT>& mesh = *context.mesh;
    Face<IndexT>& face = mesh.faces[f];
    if (face.flags & FaceFlag::NEIGHBOUR_ACTIVE) {
        face.flags &= std::uint8_t(~(FaceFlag::NEIGHBOUR_ACTIVE | FaceFlag::FLAT));
    }
    // Step 1: the half-edges that now start at a new (edge-midpoint) vertex; a face with none or
    // with more than a cut can use is left as it is.
    IndexT collected[MAX_CUTS + 1];
    const int k = takeNewVertexEdges(mesh, face, collected);
    if (k < 1 || k > MAX_CUTS) {
        return;
    }
    // Step 2: the cut, by the number of cut edges.
    const auto next = [&mesh](const IndexT h) { return mesh.halfEdges[h].next; };
    // Every cut adds k faces and 2k half-edges.
    const auto cutEdge = [&](const IndexT corner) { return newHalfEdge(mesh, halfEdge++, mesh.halfEdges[corner]); };
    const auto cutFace = [&]() { return newFace(mesh, nextFace++, mesh.faces[f]); };
    IndexT made[3];
    int madeCount = 0;
    if (k == 1) {
        // One cut edge: a chord from the new vertex to the opposite corner makes two triangles.
        const IndexT s = collected[0];
        const IndexT x = next(s);
        const IndexT y = next(x);
        const IndexT z = next(y);
        const IndexT e = cutEdge(s);
        const IndexT e2 = cutEdge(y);
        makeTwins(mesh, e, e2);
        const IndexT g = cutFace();
        makeTriangle(mesh, f, e, y, z);
        makeTriangle(mesh, g, e2, s, x);
        made[madeCount++] = g;
    } else if (k == 2) {
        // Two cut edges: the corner between them becomes a triangle and the quad left over is split
        // in two, three triangles in all.
        IndexT s1 = collected[0];
        IndexT s2 = collected[1];
        if (next(next(s1)) != s2) {
            std::swap(s1, s2);
        }
        const IndexT x = next(s1);
        const IndexT y = next(s2);
        const IndexT z = next(y);
        const IndexT p = cutEdge(s2);
        const IndexT p2 = cutEdge(s1);
        const IndexT q = cutEdge(s2);
        const IndexT q2 = cutEdge(z);
        makeTwins(mesh, p, p2);
        makeTwins(mesh, q, q2);
        const IndexT g1 = cutFace();
        const IndexT g2 = cutFace();
        makeTriangle(mesh, f, p, s1, x);
        makeTriangle(mesh, g1, q, z, p2);
        makeTriangle(mesh, g2, q2, s2, y);
        made[madeCount++] = g1;
        made[madeCount++] = g2;
    } else {
        madeCount = cutThreeEdges(mesh, f, collected, cutEdge, cutFace, made);
    }
    // Step 3: the pieces are smaller than the face: whether each is in view is decided again.
    updateFrustumFlag(context, f);
    for (int j = 0; j < madeCount; ++j) {
        updateFrustumFlag(context, made[j]);
    }
}

// Faces cut by one task with their new elements reserved in one block: the writes of different
// tasks then never share cache lines.
constexpr std::uint64_t FACES_PER_BLOCK = 512;

} // namespace

template <typename IndexT>
void triangulateFaces(Context<IndexT>& context) {
    const std::uint64_t count = context.mesh->faces.size();
    const std::uint64_t blocks = (count + FACES_PER_BLOCK - 1) / FACES_PER_BLOCK;
    const std::uint64_t first = 0;
    parallelFor(first, blocks, context.manager->grainFor(blocks), TASK_PRIORITY_NORMAL, context.manager->scheduler,
                Optional<long long>(), [&context, count](const std::uint64_t block) {
                    if (!context.running()) {
                        return;
                    }
                    Mesh<IndexT>& mesh = *context.mesh;
                    const std::uint64_t begin = block * FACES_PER_BLOCK;
                    const std::uint64_t end = std::min(count, begin + FACES_PER_BLOCK);
                    std::uint64_t cuts = 0;
                    for (std::uint64_t f = begin; f < end; ++f) {
                        cuts += std::uint64_t(cutsOf(mesh, mesh.faces[f]));
                    }
                    IndexT halfEdge = cuts > 0 ? IndexT(mesh.halfEdges.reserveIndices(2 * cuts)) : IndexT(0);
                    IndexT nextFace = cuts > 0 ? IndexT(mesh.faces.reserveIndices(cuts)) : IndexT(0);
                    for (std::uint64_t f = begin; f < end; ++f) {
                        triangulateFace(context, IndexT(f), halfEdge, nextFace);
                    }
                });
}

template <typename IndexT>
void displaceVertices(Context<IndexT>& context) {
    const std::uint64_t count = context.mesh->vertices.size();
    const std::uint64_t first = 0;
    parallelFor(first, count, context.manager->grainFor(count), TASK_PRIORITY_NORMAL, context.manager->scheduler,
                Optional<long long>(), [&context](const std::uint64_t i) {
                    if (!context.running()) {
                        return;
                    }
                    Mesh<IndexT>& mesh = *context.mesh;
                    GeometryGroup& group = *context.group;
                    const Vertex<IndexT>& vertex = mesh.vertices[i];
                    if (vertex.halfEdge == NONE<IndexT>) {
                        return;
                    }
                    const HalfEdge<IndexT>& corner = mesh.halfEdges[vertex.halfEdge];
                    const DisplacedTriangleData& triangle =
                        group.displacedTriangles[mesh.faces[corner.face].triangle];
                    const float scale = context.worldToObjectScale;
                    // How far along the vertex's direction (a unit normal for a scalar map, the map's
                    // vector for the vector modes), in object units.
                    float distance;
                    switch (triangle.displacementMode) {
                    case DisplacementMode::SCALAR:
                        distance = ((triangle.maxDisplacement - triangle.minDisplacement) * vertex.amount() +
                                    triangle.minDisplacement) *
                                   scale;
                        break;
                    case DisplacementMode::TANGENT_VECTOR:
                    case DisplacementMode::GROUP_VECTOR:
                        distance = triangle.maxDisplacement * scale;
                        break;
                    default:
                        return;
                    }
                    // Every time sample of the vertex moves by the same offset.
                    const Dir offset = vertex.direction() * distance;
                    const auto move = [&group, &offset](const std::int32_t entry) {
                        Pos& p = group.vertices[entry];
                        p.x += offset.x;
                        p.y += offset.y;
                        p.z += offset.z;
                    };
                    if (vertex.position.isStatic()) {
                        move(vertex.position.staticValue());
                    } else {
                        for (int s = 0; s < vertex.position.sampleCount(); ++s) {
                            move(vertex.position.sample(s));
                        }
                    }
                });
}

template void triangulateFaces<unsigned int>(Context<unsigned int>&);
template void displaceVertices<unsigned int>(Context<unsigned int>&);

} // namespace Tessra::Displacement

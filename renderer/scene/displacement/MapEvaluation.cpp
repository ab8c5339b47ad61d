/*
 * Evaluates displacement maps at mesh vertices and stores the result in each vertex's word.
 * evalDisplacementMapForNewVertices visits the vertices in parallel and passes those still flagged
 * NOT_EVALUATED to evalDisplacementMap, which fills a shading context from the vertex's own corner
 * and reads the map in the triangle's mode. The fresh value is then blended with the word the
 * vertex held before, according to how far apart its neighbours along the face are. The context's
 * face normals and UV tangents must be ready before this runs.
 */
#include "renderer/scene/displacement/MapEvaluation.h"

#include "base/thread/ParallelFor.h"
#include "renderer/cameras/Camera.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/displacement/DisplacementManager.h"
#include "renderer/scene/displacement/MeshSampling.h"

#include <cmath>

namespace Tessra::Displacement {

namespace {

// A unit tangent frame around the normal when the UV tangents give none.
Dir fallbackTangent(const Dir& n) {
    // The axis must not be parallel to the normal, or the cross product vanishes. The double cross
    // product leaves the part of the axis perpendicular to n: (0,0,1) selects the x axis and gives
    // (1,0,0).
    const Dir axis = std::fabs(n.z) > 0.999f ? Dir(1.f, 0.f, 0.f) : Dir(0.f, 0.f, 1.f);
    return normalize(cross(cross(n, axis), n));
}

Dir tangentAt(const Stack<Dir>& tangents, const std::int32_t index) {
    return index >= 0 && index < tangents.size() ? tangents[index] : Dir();
}

} // namespace

int workerIndex() {
    // A thread that is not a scheduler worker has no index and is given 0.
    const Optional<int> index = Scheduler::getWorkerThreadIndex();
    return index ? *index : 0;
}

// Fills only what is the same for every point of the mesh. Callers add the position, normals,
// triangle and map coordinates, and may override the filter size, as the flat-map test does.
template <typename IndexT>
DisplacementContext makeDisplacementContext(const Context<IndexT>& context, const int threadIndex) {
    const DisplacementManager& manager = *context.manager;
    DisplacementContext result;
    result.group = context.group;
    result.camera = manager.camera.get();
    result.cameraPosition = manager.cameraPosition;
    result.projected = manager.projected;
    result.threadId = threadIndex;
    result.objectToWorld = context.tm;
    result.filterSize = manager.filterMap ? manager.maxSize : 0.f;
    return result;
}

// The normal depends on the corner, not just on its vertex: the base triangle comes from the
// corner's face, so corners that meet at one vertex can give different normals. The blend is made
// in group space and normalised only after the transform.
template <typename IndexT>
Dir cornerShadingNormal(const Context<IndexT>& context, const HalfEdge<IndexT>& corner) {
    const GeometryGroup& group = *context.group;
    const DisplacedTriangleData& triangle =
        group.displacedTriangles[context.mesh->faces[corner.face].triangle];
    Dir normals[3];
    cornersAt(group.normals, triangle.normalIndices, MID_TIME, normals);
    return normalize(transformVector(context.normalTm, blendCornerNormals(normals, corner.baryU, corner.baryV)));
}

// A vertex shared by several faces is evaluated once, through the one corner it refers to, which
// decides the triangle, the map and the barycentrics. Without a map the word is left as it was.
// Only this vertex is written, so different vertices can be handled by different workers.
template <typename IndexT>
void evalDisplacementMap(Vertex<IndexT>& vertex, Context<IndexT>& context, const int threadIndex) {
    const GeometryGroup& group = *context.group;
    const HalfEdge<IndexT>& corner = context.mesh->halfEdges[vertex.halfEdge];
    const std::int32_t triangleIndex = context.mesh->faces[corner.face].triangle;
    const DisplacedTriangleData& triangle = group.displacedTriangles[triangleIndex];
    const Abstract::Map* const map = triangle.displacementMap.get();
    if (!map) {
        return;
    }
    const float u = corner.baryU;
    const float v = corner.baryV;
    Dir normals[3];
    cornersAt(group.normals, triangle.normalIndices, MID_TIME, normals);
    const Dir blended = blendCornerNormals(normals, u, v);

    DisplacementContext shading = makeDisplacementContext(context, threadIndex);
    shading.shadingNormal = normalize(transformVector(context.normalTm, blended));
    shading.geometryNormal = normalize(transformVector(context.normalTm, context.faceNormals[triangleIndex]));
    shading.triangleData = &triangle;
    shading.position = transformPoint(context.tm, positionAt(group.vertices, vertex.position, MID_TIME));
    shading.mapIndexBase = corner.mapIndexBase;

    float alpha = 0.f;
    switch (triangle.displacementMode) {
    case DisplacementMode::SCALAR:
        // Replaces lane 3 only; the normal in lanes 0 to 2 is kept.
        vertex.setAmount(map->evalMono(shading, nullptr, alpha));
        break;
    case DisplacementMode::GROUP_VECTOR: {
        const Rgb c = map->evalColor(shading, nullptr, alpha);
        vertex.word = Float4(c.r, c.g, c.b, 0.f);
        break;
    }
    case DisplacementMode::TANGENT_VECTOR: {
        // The colour read as signed components along the tangent, bitangent and normal.
        const Rgb c = map->evalColor(shading, nullptr, alpha);
        Dir d(c.r, c.g, c.b);
        // An unsigned map stores components in 0 to 1, which are spread over -1 to 1: 0.5 means no
        // displacement and 0.75 means 0.5.
        if (!triangle.signedVectorMap) {
            d = 2.f * d - Dir(1.f, 1.f, 1.f);
        }
        // The frame is built from the untransformed normal because the UV tangents, and so the
        // stored offset, are in group space.
        const Dir n = normalize(blended);
        const Dir t0 = tangentAt(context.uvTangents, triangle.tangentIndex[0]) * u +
                       tangentAt(context.uvTangents, triangle.tangentIndex[1]) * v +
                       tangentAt(context.uvTangents, triangle.tangentIndex[2]) * (1.f - u - v);
        // Removes the part of the tangent along the normal: with n = (0,0,1), t0 = (0.6,0,0.8)
        // becomes (0.6,0,0) and then (1,0,0). If nothing usable remains, because the tangents are
        // missing, cancel out or are parallel to n, the fallback is used.
        Dir t1 = t0 - dot(n, t0) * n;
        t1 = hasUsableLength(t1) ? normalize(t1) : fallbackTangent(n);
        const Dir b = normalize(cross(n, t1));
        const Dir offset = d.x * t1 + d.y * b + d.z * n;
        vertex.word = Float4(offset.x, offset.y, offset.z, 0.f);
        break;
    }
    default:
        break;
    }
}

template <typename IndexT>
void evalDisplacementMapForNewVertices(Context<IndexT>& context) {
    const DisplacementManager& manager = *context.manager;
    const Abstract::Camera* const camera = manager.camera.get();
    const std::uint64_t count = context.mesh->vertices.size();
    const std::uint64_t first = 0;
    parallelFor(first, count, manager.grainFor(count), TASK_PRIORITY_NORMAL, manager.scheduler,
                Optional<long long>(), [&context, camera](const std::uint64_t i) {
                    Mesh<IndexT>& mesh = *context.mesh;
                    Vertex<IndexT>& vertex = mesh.vertices[i];
                    // Once the run is stopped, the remaining vertices keep their flag and their
                    // old word.
                    if (!(vertex.flags & VertexFlag::NOT_EVALUATED) || !context.running()) {
                        return;
                    }
                    vertex.flags &= std::uint8_t(~VertexFlag::NOT_EVALUATED);
                    // For a vertex made by splitEdge this is the value interpolated between the
                    // ends of the split edge.
                    const Float4 old = vertex.word;
                    evalDisplacementMap(vertex, context, workerIndex());
                    const HalfEdge<IndexT>& corner = mesh.halfEdges[vertex.halfEdge];
                    const HalfEdge<IndexT>& before = mesh.halfEdges[corner.prev];
                    const Stack<Pos>& positions = context.group->vertices;
                    // Straight after splitEdge, the corner's next half-edge starts at the old end
                    // and its previous one at the old start, so a and b are the ends of the edge
                    // that was split.
                    const Pos a = transformPoint(
                        context.tm, positionAt(positions, mesh.vertices[mesh.halfEdges[corner.next].vertex].position,
                                               MID_TIME));
                    const Pos b = transformPoint(context.tm,
                                                 positionAt(positions, mesh.vertices[before.vertex].position, MID_TIME));
                    const float edge = length(a - b);
                    const DisplacementManager& settings = *context.manager;
                    float c;
                    if (!settings.projected) {
                        c = edge / settings.maxSize;
                    } else {
                        const Dir nv = cornerShadingNormal(context, corner);
                        const Dir nb = cornerShadingNormal(context, before);
                        const float ra = (camera->pixelToWorldRatio(MID_TIME, a, &nv, 1.f) +
                                          camera->pixelToWorldRatio(MID_TIME, a, nullptr, 1.f)) /
                                         2.f;
                        const float rb = (camera->pixelToWorldRatio(MID_TIME, b, &nb, 1.f) +
                                          camera->pixelToWorldRatio(MID_TIME, b, nullptr, 1.f)) /
                                         2.f;
                        // The smaller ratio gives the larger c, so the stricter end decides.
                        // Unlike the size test of a face, the limit is not relaxed outside the
                        // frustum.
                        c = edge / std::min(ra, rb) / settings.maxSize;
                    }
                    // At twice the allowed size or more, or when c is not a number, the map value
                    // stands in full.
                    if (c >= 2.f || std::isnan(c)) {
                        return;
                    }
                    // Between one and two times the limit the map value fades in: c = 1.25 takes a
                    // quarter of it and three quarters of the old word. At c = 1 the old word
                    // remains and at c = 2 the map value, so the displacement does not jump at
                    // either limit.
                    const float blend = c <= 1.f ? 0.f : c - 1.f;
                    vertex.word = Float4(blend) * vertex.word + Float4(1.f - blend) * old;
                });
}

// The template bodies are in this source file, so another index type needs its own instantiations
// here.
template DisplacementContext makeDisplacementContext<unsigned int>(const Context<unsigned int>&, int);
template Dir cornerShadingNormal<unsigned int>(const Context<unsigned int>&, const HalfEdge<unsigned int>&);
template void evalDisplacementMap<unsigned int>(Vertex<unsigned int>&, Context<unsigned int>&, int);
template void evalDisplacementMapForNewVertices<unsigned int>(Context<unsigned int>&);

} // namespace Tessra::Displacement

#include "renderer/scene/displacement/CopyBack.h"

#include "base/common/Array.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/displacement/DisplacementManager.h"
#include "renderer/scene/displacement/VertexNormalHolders.h"
#include "renderer/scene/geometry/primitives/Primitive.h"
#include "renderer/scene/geometry/primitives/AnimatedTriangle.h"
#include "renderer/scene/geometry/primitives/Triangle.h"
#include "renderer/structs/MemoryPool.h"
#include "renderer/structs/TriangleVertexData.h"

#include <memory>
#include <new>
#include <utility>

namespace Tessra::Displacement {

namespace {

// One holder per mesh vertex, placed in a pool of their own; all destroyed with the table.
class HolderTable : public Noncopyable {
public:
    explicit HolderTable(const std::uint64_t count) : mHolders(std::int32_t(count)) {}

    ~HolderTable() {
        for (VertexNormalHolder* const holder : mHolders) {
            if (holder) {
                std::destroy_at(holder);
            }
        }
    }

    template <typename T>
    void make(const std::uint64_t vertex) {
        void* const memory = mPool.allocate(sizeof(T), alignof(T));
        mHolders[std::int32_t(vertex)] = ::new (memory) T();
    }

    VertexNormalHolder& operator[](const std::uint64_t vertex) { return *mHolders[std::int32_t(vertex)]; }

private:
    MemoryPool mPool;
    Array<VertexNormalHolder*> mHolders;
};

template <typename T, typename... Args>
Abstract::Primitive* placeInPool(MemoryPool& pool, Args&&... args) {
    void* const memory = pool.allocate(sizeof(T), alignof(T));
    return ::new (memory) T(std::forward<Args>(args)...);
}

// The vertex-array entry of the vertex for sample k (its static entry when it has no samples).
std::int32_t entryAt(const AnimatedIndexedType<Pos>& position, const int k) {
    if (position.isStatic()) {
        return position.staticValue();
    }
    return position.sample(std::min(k, position.sampleCount() - 1));
}

// One normal holder per mesh vertex, by where the vertex lies: on a base vertex, on a base edge or
// inside a base triangle.
template <typename IndexT>
AutoPtr<HolderTable> makeHolders(const Mesh<IndexT>& mesh) {
    const std::uint64_t vertexCount = mesh.vertices.size();
    AutoPtr<HolderTable> holders = makeAutoPtr<HolderTable>(vertexCount);
    for (std::uint64_t v = 0; v < vertexCount; ++v) {
        const std::uint8_t flags = mesh.vertices[v].flags;
        if (flags & VertexFlag::BASE_VERTEX) {
            holders->template make<OriginalVertexNormalHolder>(v);
        } else if (flags & VertexFlag::ON_BASE_EDGE) {
            holders->template make<EdgeVertexNormalHolder>(v);
        } else {
            holders->template make<InnerVertexNormalHolder>(v);
        }
    }
    return holders;
}

// The unit geometric normal of the face with these vertices at each of `samples` time samples;
// false when the face is degenerate at one of them.
template <typename IndexT, typename Normals>
bool faceNormals(const Mesh<IndexT>& mesh, const Stack<Pos>& positions, const IndexT (&v)[3], const int samples,
                 Normals& normals) {
    normals.setSize(samples);
    for (int k = 0; k < samples; ++k) {
        const Pos& p0 = positions[entryAt(mesh.vertices[v[0]].position, k)];
        const Pos& p1 = positions[entryAt(mesh.vertices[v[1]].position, k)];
        const Pos& p2 = positions[entryAt(mesh.vertices[v[2]].position, k)];
        const Dir g = cross(p1 - p0, p2 - p0);
        const float squared = dot(g, g);
        if (!(squared > 0.f) || !std::isfinite(squared)) {
            return false;
        }
        normals[k] = g / std::sqrt(squared);
    }
    return true;
}

// Adds the triangle of one face to the group unless it is degenerate at some time sample: its
// corners' positions and map indices, its visible edges, and normals of its own (flat) or from the
// holders (smoothed, for a triangle with smoothing groups).
template <typename IndexT>
void addTriangle(Context<IndexT>& context, HolderTable* const holders, const Face<IndexT>& face) {
    Mesh<IndexT>& mesh = *context.mesh;
    GeometryGroup& group = *context.group;
    const IndexT h[3] = {face.halfEdge, mesh.halfEdges[face.halfEdge].next,
                         mesh.halfEdges[mesh.halfEdges[face.halfEdge].next].next};
    const IndexT v[3] = {mesh.halfEdges[h[0]].vertex, mesh.halfEdges[h[1]].vertex, mesh.halfEdges[h[2]].vertex};
    const int m = mesh.vertices[v[0]].position.sampleCount();
    const int samples = m < 2 ? 1 : m;
    Stack<Dir, HybridAllocator<Dir, 4>> normals;
    if (!faceNormals(mesh, group.vertices, v, samples, normals)) {
        return;
    }
    const DisplacedTriangleData& base = group.displacedTriangles[face.triangle];
    TriangleData data;
    data.primitiveId = base.primitiveId;
    data.materialId = base.materialId;
    data.vertexIndices = Utils::triangleVertexDataToAnimatedVecI(
        mesh.vertices[v[0]].position, mesh.vertices[v[1]].position, mesh.vertices[v[2]].position);
    for (int c = 0; c < 3; ++c) {
        data.mapIndexBase[c] = mesh.halfEdges[h[c]].mapIndexBase;
        data.edgeFlags[c] = (mesh.halfEdges[h[(c + 1) % 3]].flags & HalfEdgeFlag::VISIBLE) != 0;
    }
    // The first normal of each corner; the normals of later time samples follow it.
    std::int32_t first[3];
    if (!holders || base.smoothingGroups == 0) {
        const std::int32_t index = group.normals.size();
        for (int k = 0; k < samples; ++k) {
            group.normals.push(normals[k]);
        }
        first[0] = first[1] = first[2] = index;
    } else {
        for (int c = 0; c < 3; ++c) {
            first[c] = (*holders)[v[c]].addNormal(std::uint32_t(base.smoothingGroups), normals.data(), samples, group);
        }
    }
    if (m < 2) {
        data.normalIndices.staticValue() = IndexTriplet(first[0], first[1], first[2]);
    } else {
        data.normalIndices.samples().resize(m, false);
        for (int k = 0; k < m; ++k) {
            data.normalIndices.sample(k) = IndexTriplet(first[0] + k, first[1] + k, first[2] + k);
        }
    }
    group.primitives.reserve(group.primitives.size() + 1);
    Abstract::Primitive* const primitive =
        m < 2 ? placeInPool<Triangle>(group.pool, data) : placeInPool<AnimatedTriangle>(group.pool, data, &group.pool);
    group.primitives.push(primitive);
}

} // namespace

template <typename IndexT>
void copyDisplacementMeshToBaseMesh(Context<IndexT>& context) {
    if (!context.running()) {
        return;
    }
    Mesh<IndexT>& mesh = *context.mesh;
    GeometryGroup& group = *context.group;
    const std::uint64_t vertexCount = mesh.vertices.size();
    // Smoothed normals are shared between the faces around a vertex that have a smoothing group in
    // common; the holders collect them.
    AutoPtr<HolderTable> holders;
    if (context.manager->smoothNormals && vertexCount > 0) {
        holders = makeHolders(mesh);
    }

    // One triangle per face that stays above the water.
    const std::uint64_t faceCount = mesh.faces.size();
    // At most one primitive and (flat) one normal per face and time sample.
    group.primitives.reserve(group.primitives.size() + std::int32_t(faceCount));
    group.normals.reserve(group.normals.size() + std::int32_t(faceCount));
    for (std::uint64_t f = 0; f < faceCount; ++f) {
        if (!context.running()) {
            return;
        }
        const Face<IndexT>& face = mesh.faces[f];
        if (!(face.flags & FaceFlag::TOUCHES_WATER)) {
            addTriangle(context, holders.get(), face);
        }
    }
    // The holders turn what they collected into the vertices' smoothed normals.
    if (holders) {
        for (std::uint64_t v = 0; v < vertexCount; ++v) {
            if (mesh.vertices[v].halfEdge != NONE<IndexT>) {
                (*holders)[v].postProcess(context, mesh.vertices[v]);
            }
        }
    }
}

template void copyDisplacementMeshToBaseMesh<unsigned int>(Context<unsigned int>&);

} // namespace Tessra::Displacement

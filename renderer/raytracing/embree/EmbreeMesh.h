#pragma once

#include "base/common/Array.h"
#include "base/common/Object.h"
#include "renderer/raytracing/embree/EmbreeSegment.h"
#include "renderer/structs/BoundingBox.h"

#include <embree3/rtcore.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

namespace Tessra {

class GeometryGroup;
class SceneInstance;
struct TessraRTCRay;

namespace Abstract {
class Primitive;
} // namespace Abstract

// The triangles [first, last) of a geometry group's primitive array in Embree. A flattened mesh is
// a world-space copy for one instance, made directly in each scene it is added to. An instanced
// mesh keeps the triangles in object space in scenes of its own (one for static triangles, one per
// time interval for animated ones) and enters a scene as a user geometry with one item per
// instance of the group, whose callbacks carry the ray into the instance's space.
class EmbreeMesh : public Noncopyable {
public:
    // `instance` null makes an instanced mesh.
    EmbreeMesh(GeometryGroup* group, std::int32_t first, std::int32_t last, EmbreeSegmentContext const* segment,
               SceneInstance const* instance);
    // Releases the own scenes; geometries in other scenes are detached by the accelerator.
    ~EmbreeMesh();

    bool isInstanced() const noexcept { return instance == nullptr; }

    // Makes and commits the own scenes of an instanced mesh (once); a flattened mesh has none.
    void build(EmbreeSceneFlags const& flags);

    // Adds the mesh to the scene unless it is in it already; `box` grows by the world box of a
    // flattened mesh or becomes the object box of an instanced one.
    void addToScene(RTCScene scene, BoundingBox<Pos>& box);

    // Detaches the mesh's geometry from every scene it was added to.
    void detachAll() noexcept;

    // The primitive of the mesh's triangle `primId`: computed from the start of its run of
    // 2^PRIMITIVE_RUN_SHIFT triangles where their records lie evenly spaced (as a pool lays them out),
    // else read from the group's primitive array.
    Abstract::Primitive const* primitiveAt(unsigned const primId) const noexcept {
        if (!runStarts.empty()) {
            if (char const* const start = runStarts[int(primId >> PRIMITIVE_RUN_SHIFT)]) {
                return reinterpret_cast<Abstract::Primitive const*>(
                    start + std::ptrdiff_t(primId & PRIMITIVE_RUN_MASK) * recordStride);
            }
        }
        return listedPrimitive(primId);
    }
    // The material id of triangle `primId`, read without touching its record where the mesh keeps
    // its triangles' material slots.
    std::int32_t materialIdAt(unsigned primId) const noexcept;
    // The primitive of triangle `primId` read from the group's primitive array.
    Abstract::Primitive const* listedPrimitive(unsigned primId) const noexcept;

    static void boundsFunc(RTCBoundsFunctionArguments const* args);
    static void triInstanceIntersectFunc(RTCIntersectFunctionNArguments const* args);
    static void triInstanceOccludedFunc(RTCOccludedFunctionNArguments const* args);
    static void animTriInstanceIntersectFunc(RTCIntersectFunctionNArguments const* args);
    static void animTriInstanceOccludedFunc(RTCOccludedFunctionNArguments const* args);
    // The intersection filter of the meshes that need one (intersectFiltered), and the occlusion
    // filter of the meshes not known to block: decides every candidate hit and records it.
    static void intersectFilterFunc(RTCFilterFunctionNArguments const* args);
    // The occlusion filter of every triangle geometry. A candidate of a mesh that blocks every
    // shadow ray it meets (occlusionOpaque) ends the query past the self-hit distance: the caller
    // reads nothing else of a blocked shadow ray, so only the self-hit rule applies. The other
    // meshes take intersectFilterFunc.
    static void occlusionFilterFunc(RTCFilterFunctionNArguments const* args);
    // The filter of the query context for the queries that decide every candidate hit (hit lists,
    // and closest-hit queries whose closest hit was rejected): intersectFilterFunc for the meshes
    // without an intersection filter of their own.
    static void contextFilterFunc(RTCFilterFunctionNArguments const* args);

    // Whether some instance of the mesh shows one of its triangles to no material for some ray
    // type: such a mesh keeps the deciding intersection filter, because closest-hit queries would
    // else find its triangles only to trace again.
    bool needsIntersectFilter() const;
    // Whether every instance shows every triangle to every ray type with an opaque material. The
    // materials' flags are current once the frame's materials ran their onFrame.
    bool showsOnlyOpaque() const;
    // Registers the deciding intersection filter, or none, on every triangle geometry of the mesh;
    // adds the scenes that must be committed again.
    void setIntersectFilter(bool filtered, std::set<RTCScene>& changedScenes);

    // The rules of the intersection filter for the closest hit of a query made without it: the
    // self-hit rule and the material of the instance for the query's ray type. An accepted hit is
    // written into the query's context.
    bool acceptClosest(TessraRTCRay& query, RTCRay const& ray, RTCHit const& hit,
                       SceneInstance const* hitInstance) const;

    GeometryGroup* group;
    std::int32_t first;
    std::int32_t last;
    // Every scene the mesh was added to, with its geometry id there.
    std::map<RTCScene, unsigned> sceneIds;
    EmbreeSegmentContext const* segment;
    SceneInstance const* instance;
    // Whether every triangle of the mesh has the material id sharedMaterialId: the hit filter then
    // finds the material without reading the triangle.
    bool materialShared = false;
    std::int32_t sharedMaterialId = 0;
    // The distinct material ids of the mesh's triangles, ascending.
    Array<std::int32_t> materialIds;
    // Per triangle, the index of its material id in materialIds, for meshes of several materials
    // (at most MAX_MATERIAL_SLOTS). The filters decide a hit's material from this small table:
    // reading the triangle's own record misses the cache for almost every candidate of a large mesh.
    static constexpr int MAX_MATERIAL_SLOTS = 256;
    Array<std::uint8_t> materialSlots;
    // Whether the triangle geometries carry the deciding intersection filter (else none). Closest-hit
    // queries without it take Embree's closest hit and apply the filter's rules to that one hit
    // (acceptClosest).
    bool intersectFiltered = true;
    // Whether every hit of the mesh blocks a shadow ray (showsOnlyOpaque, as of the last refresh);
    // read by occlusionFilterFunc, so that it changes without committing a scene.
    bool occlusionOpaque = false;
    // The corner indices into the group's vertices, three per triangle, of a static mesh's Embree
    // geometry (null for animated meshes); the deciding filter uses them to fetch a hit's corners
    // early.
    std::uint32_t const* cornerIndices = nullptr;
    // The group's normals where every triangle of a static mesh takes its corners' normals at its
    // corners' vertex indices (else null): the filter then fetches a hit's normals with its corners,
    // which the triangle's finalisation would otherwise wait for behind the load of its record.
    Dir const* cornerNormals = nullptr;
    // The same for the group's map coordinates of the first channel, which shading reads through
    // the corners' map-coordinate indices (two loads in a row that both miss the cache otherwise).
    Pos const* cornerMapCoords = nullptr;
    // Those indices of the mesh's first triangle where every triangle's corners have theirs
    // packed three per triangle in the mesh's order (else null): the filter fetches them too.
    std::int32_t const* cornerMapIndices = nullptr;
    // The static triangles of an instanced mesh.
    RTCScene ownScene = nullptr;
    // Object box of the own scene's vertices.
    BoundingBox<Pos> box = BoundingBox<Pos>::empty();
    // The triangles' records in runs of 2^PRIMITIVE_RUN_SHIFT: the first record of each run whose records
    // lie recordStride bytes apart, null for the other runs. Reading a hit's primitive from the
    // group's pointer array misses the cache for almost every hit of a large mesh; the run table
    // is small enough to stay in the cache.
    static constexpr int PRIMITIVE_RUN_SHIFT = 7;
    static constexpr unsigned PRIMITIVE_RUN_MASK = (1u << PRIMITIVE_RUN_SHIFT) - 1u;
    Array<char const*> runStarts;
    std::ptrdiff_t recordStride = 0;
    // Animated triangles: one scene per interval between two time samples.
    Array<RTCScene> segmentScenes;
    Array<std::uint32_t> indexBuffer;
    // One array per time sample, three corners per triangle.
    Array<Array<Pos>> vertexBuffers;

private:
    void buildStatic(EmbreeSceneFlags const& flags);
    void buildAnimated(EmbreeSceneFlags const& flags);
    RTCGeometry newTriangleGeometry(unsigned timeSteps);
    // Whether `test` holds for the material of some instance, material id and ray type of the mesh.
    template <typename Test>
    bool anyInstanceMaterial(Test const& test) const;
    // Every scene that holds a triangle geometry of the mesh, with the geometry's id.
    template <typename Visit>
    void forEachTriangleGeometry(Visit const& visit) const;
    void findEvenRuns();
    // Keeps the corner indices of the static mesh's Embree geometry (cornerIndices) and finds what
    // else the filter can fetch through them (cornerNormals, cornerMapCoords, cornerMapIndices).
    void setCornerIndices(std::uint32_t const* indices);
    // The object box of the mesh for the segment being committed.
    BoundingBox<Pos> objectBox() const;
    // The scene and time of the nested query of an instanced mesh at the shutter time.
    RTCScene nestedScene(float time, float& nestedTime) const noexcept;
};

} // namespace Tessra

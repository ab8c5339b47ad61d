#pragma once

#include "base/common/Array.h"
#include "base/common/Object.h"
#include "renderer/raytracing/embree/EmbreeSegment.h"
#include "renderer/structs/BoundingBox.h"

#include <embree3/rtcore.h>

#include <cstdint>
#include <map>

namespace Tessra {

class GeometryGroup;
class SceneInstance;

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

    static void boundsFunc(RTCBoundsFunctionArguments const* args);
    static void triInstanceIntersectFunc(RTCIntersectFunctionNArguments const* args);
    static void triInstanceOccludedFunc(RTCOccludedFunctionNArguments const* args);
    static void animTriInstanceIntersectFunc(RTCIntersectFunctionNArguments const* args);
    static void animTriInstanceOccludedFunc(RTCOccludedFunctionNArguments const* args);
    // The intersection and occlusion filter of every triangle geometry of a mesh.
    static void intersectFilterFunc(RTCFilterFunctionNArguments const* args);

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
    // The corner indices into the group's vertices, three per triangle, of a static mesh's Embree
    // geometry (null for animated meshes); the filter uses them to fetch a hit's corners early.
    std::uint32_t const* cornerIndices = nullptr;
    // The static triangles of an instanced mesh.
    RTCScene ownScene = nullptr;
    // Object box of the own scene's vertices.
    BoundingBox<Pos> box = BoundingBox<Pos>::empty();
    // Animated triangles: one scene per interval between two time samples.
    Array<RTCScene> segmentScenes;
    Array<std::uint32_t> indexBuffer;
    // One array per time sample, three corners per triangle.
    Array<Array<Pos>> vertexBuffers;

private:
    void buildStatic(EmbreeSceneFlags const& flags);
    void buildAnimated(EmbreeSceneFlags const& flags);
    RTCGeometry newTriangleGeometry(unsigned timeSteps);
    // The object box of the mesh for the segment being committed.
    BoundingBox<Pos> objectBox() const;
    // The scene and time of the nested query of an instanced mesh at the shutter time.
    RTCScene nestedScene(float time, float& nestedTime) const noexcept;
};

} // namespace Tessra

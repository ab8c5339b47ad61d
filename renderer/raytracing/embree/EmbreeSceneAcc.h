#pragma once

#include "base/common/Array.h"
#include "base/common/AutoPtr.h"
#include "base/common/Object.h"
#include "base/common/Stack.h"
#include "renderer/raytracing/embree/EmbreeMesh.h"
#include "renderer/raytracing/embree/EmbreeNonanimatedPart.h"
#include "renderer/raytracing/embree/EmbreePrimitive.h"
#include "renderer/raytracing/embree/EmbreeSegment.h"

#include <embree3/rtcore.h>

#include <map>
#include <utility>

namespace Tessra {

namespace Abstract {
class Logger;
class Settings;
} // namespace Abstract

// The Embree scenes of a render session, one per motion segment, kept from frame to frame and
// updated by EmbreeSceneBuilder where the scene changed.
class EmbreeSceneAcc : public Polymorphic, public Noncopyable {
public:
    // The process's Embree device (library start and stop).
    static void initLib();
    static void cleanupLib();

    EmbreeSceneAcc() = default;
    ~EmbreeSceneAcc() override;

    // The flags of every scene from the settings "geometry.embree.lowMemory",
    // "geometry.embree.highQuality", "geometry.embree.precise" and "system.minimizePrecomp".
    static EmbreeSceneFlags sceneFlags(Abstract::Settings const& settings);

    // Makes and commits the segment scenes from the meshes and records, with the scene flags of the
    // settings; the time of each commit goes to the logger, when there is one, as a debug message.
    void build(Abstract::Settings const& settings, Abstract::Logger* logger);

    // Drops every scene, mesh and record.
    void clear() noexcept;

    // 1 + the instances of every instanced mesh + the primitive records + 1 for a shared part that
    // holds a mesh.
    int numOfInstances() const;

    int segmentSceneCount() const noexcept { return segmentScenes.size(); }
    RTCScene segmentScene(int index) const noexcept { return segmentScenes[index]; }

    // The flattened mesh of the geometry id in the segment scene; null for the user geometries.
    EmbreeMesh const* segmentMesh(int segmentIndex, unsigned const geomId) const noexcept {
        Array<EmbreeMesh const*> const& table = segmentMeshes[segmentIndex];
        return geomId < unsigned(table.size()) ? table[int(geomId)] : nullptr;
    }

    // Gives every mesh the intersection filter it needs for the frame's materials and commits the
    // scenes whose meshes changed.
    void refreshFilters();
    // Marks the meshes whose hits block every shadow ray from the materials' current flags; needs no
    // commit. refreshFilters() ends with it.
    void refreshOcclusion();

    AutoPtr<EmbreeNonanimatedPart> sharedPart;
    Array<RTCScene> segmentScenes;
    std::map<EmbreeMesh const*, AutoPtr<EmbreeMesh>> meshes;
    Stack<EmbreePrimitive> records;
    EmbreeSegmentContext segment;
    // The user geometries of the primitive records in the segment scenes.
    Stack<std::pair<RTCScene, unsigned>> recordGeometries;
    // Per segment scene, the flattened mesh of each geometry id.
    Array<Array<EmbreeMesh const*>> segmentMeshes;

private:
    // The steps of build(), in order.
    void refreshMeshes(EmbreeSceneFlags const& flags);
    void remakeSegmentScenes(EmbreeSceneFlags const& flags, int count);
    void addMeshes(RTCScene scene, int index, int count);
    static void commitSegmentScene(Abstract::Logger* logger, RTCScene scene);
    // Fills segmentMeshes and the shared part's table from the meshes' geometry ids.
    void fillMeshTables();

    void releaseSegmentScenes() noexcept;
    void addRecordGeometry(RTCScene scene, EmbreePrimitive* first, int count, bool spheres);
};

} // namespace Tessra

#include "renderer/raytracing/embree/EmbreeSceneAcc.h"

#include "base/common/Exception.h"
#include "base/string/ToStr.h"
#include "base/system/Resources.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/raytracing/embree/EmbreeCommit.h"
#include "renderer/raytracing/embree/EmbreeDevice.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/geometry/primitives/Primitive.h"
#include "renderer/scene/geometry/primitives/Sphere.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <typeinfo>

namespace Tessra {

void EmbreeSceneAcc::initLib() {
    EmbreeDevice::initLib();
}

void EmbreeSceneAcc::cleanupLib() {
    EmbreeDevice::cleanupLib();
}

EmbreeSceneAcc::~EmbreeSceneAcc() {
    clear();
}

void EmbreeSceneAcc::releaseSegmentScenes() noexcept {
    for (RTCScene const scene : segmentScenes) {
        rtcReleaseScene(scene);
        EmbreeDevice::sceneDeleted();
    }
    segmentScenes.dealloc();
}

void EmbreeSceneAcc::clear() noexcept {
    releaseSegmentScenes();
    recordGeometries.clear();
    segmentMeshes.dealloc();
    meshes.clear();
    records.clear();
    sharedPart.reset();
}

EmbreeSceneFlags EmbreeSceneAcc::sceneFlags(Abstract::Settings const& settings) {
    bool const minimizePrecomp = settings.value<SettingId::SystemMinimizePrecomp>();
    EmbreeSceneFlags result;
    int flags = RTC_SCENE_FLAG_NONE;
    if (settings.value<SettingId::GeometryEmbreeLowMemory>()) {
        flags |= RTC_SCENE_FLAG_COMPACT;
    }
    if (minimizePrecomp) {
        flags |= RTC_SCENE_FLAG_DYNAMIC;
    }
    if (settings.value<SettingId::GeometryEmbreePrecise>()) {
        flags |= RTC_SCENE_FLAG_ROBUST;
    }
    result.flags = RTCSceneFlags(flags);
    result.quality = settings.value<SettingId::GeometryEmbreeHighQuality>() && !minimizePrecomp ? RTC_BUILD_QUALITY_HIGH
                                                                                       : RTC_BUILD_QUALITY_MEDIUM;
    return result;
}

void EmbreeSceneAcc::addRecordGeometry(RTCScene const scene, EmbreePrimitive* const first, int const count,
                                       bool const spheres) {
    RTCGeometry const geometry = rtcNewGeometry(EmbreeDevice::get(), RTC_GEOMETRY_TYPE_USER);
    EmbreeDevice::checkError("creating a user geometry");
    GeometryGuard const guard(geometry);
    rtcSetGeometryUserPrimitiveCount(geometry, unsigned(count));
    rtcSetGeometryUserData(geometry, first);
    rtcSetGeometryBoundsFunction(geometry, EmbreePrimitive::boundsFunc, nullptr);
    if (spheres) {
        rtcSetGeometryIntersectFunction(geometry, EmbreePrimitive::intersectFunc<Sphere>);
        rtcSetGeometryOccludedFunction(geometry, EmbreePrimitive::occludedFunc<Sphere>);
    } else {
        rtcSetGeometryIntersectFunction(geometry, EmbreePrimitive::intersectFunc<Abstract::Primitive>);
        rtcSetGeometryOccludedFunction(geometry, EmbreePrimitive::occludedFunc<Abstract::Primitive>);
    }
    rtcCommitGeometry(geometry);
    recordGeometries.push({scene, rtcAttachGeometry(scene, geometry)});
}

// Meshes rebuild their own Embree geometry where it changed; the user geometries of the primitive
// records are detached from every scene because build() attaches them again from the current records.
void EmbreeSceneAcc::refreshMeshes(EmbreeSceneFlags const& flags) {
    if (!sharedPart) {
        sharedPart = makeAutoPtr<EmbreeNonanimatedPart>(flags);
    }
    sharedPart->detachAll();
    for (auto const& [key, mesh] : meshes) {
        mesh->build(flags);
    }
    for (auto const& [scene, id] : recordGeometries) {
        rtcDetachGeometry(scene, id);
    }
    recordGeometries.clear();
}

// A change in the number of motion segments invalidates every scene: meshes and the shared part
// leave the old scenes before those are released, then one empty scene per segment is made.
void EmbreeSceneAcc::remakeSegmentScenes(EmbreeSceneFlags const& flags, int const count) {
    for (auto const& [key, mesh] : meshes) {
        mesh->detachAll();
    }
    sharedPart->meshBoxes.clear();
    releaseSegmentScenes();
    segmentScenes.resize(count, false);
    for (int i = 0; i < count; ++i) {
        segmentScenes[i] = nullptr;
    }
    for (int i = 0; i < count; ++i) {
        segmentScenes[i] = newScene(flags);
    }
}

// With one segment, or for an instanced mesh, the mesh goes into the segment's own scene. Otherwise
// a mesh that does not move is put once into the shared part (while filling segment 0) and every
// segment scene refers to that part, so still geometry is not built once per segment.
void EmbreeSceneAcc::addMeshes(RTCScene const scene, int const index, int const count) {
    for (auto const& [key, mesh] : meshes) {
        BoundingBox<Pos> box = BoundingBox<Pos>::empty();
        if (count == 1 || mesh->isInstanced()) {
            mesh->addToScene(scene, box);
        } else if (index == 0) {
            mesh->addToScene(sharedPart->scene, box);
            if (!sharedPart->meshBoxes.count(key)) {
                sharedPart->meshBoxes[key] = box;
            }
        }
    }
    if (!sharedPart->meshBoxes.empty()) {
        sharedPart->addToScene(scene);
    }
}

// Commits one segment scene and logs how long Embree took to build it (a debug message).
void EmbreeSceneAcc::commitSegmentScene(Abstract::Logger* const logger, RTCScene const scene) {
    auto const start = std::chrono::steady_clock::now();
    commitScene(scene);
    auto const milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    String const text = "rtcCommit: " + toStr(milliseconds) + "ms";
    if (logger) {
        logger->log(LogMessage(LogMessage::Type::Debug, LogMessage::NO_ID, text, String()));
    }
}

void EmbreeSceneAcc::build(Abstract::Settings const& settings, Abstract::Logger* const logger) {
    EmbreeSceneFlags const flags = sceneFlags(settings);
    refreshMeshes(flags);
    int const count = std::max(1, segment.count);
    if (segmentScenes.size() != count) {
        remakeSegmentScenes(flags, count);
    }

    // Spheres first, then every other primitive record: each run becomes one user geometry, spheres
    // with their own intersection functions so that their calls need no virtual dispatch.
    EmbreePrimitive* const begin = records.data();
    EmbreePrimitive* const end = begin + records.size();
    EmbreePrimitive* const middle = std::partition(
        begin, end, [](EmbreePrimitive const& record) { return typeid(*record.primitive) == typeid(Sphere); });
    int const sphereCount = int(middle - begin);
    int const otherCount = int(end - middle);

    // Segment i covers the shutter interval [i / count, (i + 1) / count]; the meshes read it from
    // `segment` while they add themselves.
    for (int i = 0; i < count; ++i) {
        segment.index = i;
        segment.start = float(i) / float(count);
        segment.end = float(i + 1) / float(count);
        RTCScene const scene = segmentScenes[i];
        addMeshes(scene, i, count);
        if (sphereCount > 0) {
            addRecordGeometry(scene, begin, sphereCount, true);
        }
        if (otherCount > 0) {
            addRecordGeometry(scene, middle, otherCount, false);
        }
        commitSegmentScene(logger, scene);
    }
    sharedPart->commit();
    fillMeshTables();
}

void EmbreeSceneAcc::fillMeshTables() {
    auto const place = [](Array<EmbreeMesh const*>& table, unsigned const id, EmbreeMesh const* const mesh) {
        int const size = table.size();
        if (int(id) >= size) {
            table.resize(int(id) + 1, true);
            for (int i = size; i < table.size(); ++i) {
                table[i] = nullptr;
            }
        }
        table[int(id)] = mesh;
    };
    int const count = segmentScenes.size();
    segmentMeshes.dealloc();
    segmentMeshes.resize(count, false);
    sharedPart->meshesById.dealloc();
    for (auto const& [key, mesh] : meshes) {
        if (mesh->isInstanced()) {
            continue;
        }
        for (auto const& [scene, id] : mesh->sceneIds) {
            if (scene == sharedPart->scene) {
                place(sharedPart->meshesById, id, key);
            }
            for (int i = 0; i < count; ++i) {
                if (scene == segmentScenes[i]) {
                    place(segmentMeshes[i], id, key);
                }
            }
        }
    }
}

void EmbreeSceneAcc::refreshFilters() {
    std::set<RTCScene> changed;
    for (auto const& [key, mesh] : meshes) {
        bool const needed = mesh->needsIntersectFilter();
        if (needed != mesh->intersectFiltered) {
            mesh->setIntersectFilter(needed, changed);
        }
    }
    for (RTCScene const scene : changed) {
        commitScene(scene);
    }
    refreshOcclusion();
}

void EmbreeSceneAcc::refreshOcclusion() {
    for (auto const& [key, mesh] : meshes) {
        mesh->occlusionOpaque = mesh->showsOnlyOpaque();
    }
}

int EmbreeSceneAcc::numOfInstances() const {
    int count = 1 + records.size();
    for (auto const& [key, mesh] : meshes) {
        if (mesh->isInstanced()) {
            count += mesh->group->instances.size();
        }
    }
    if (sharedPart && !sharedPart->meshBoxes.empty()) {
        ++count;
    }
    return count;
}

} // namespace Tessra

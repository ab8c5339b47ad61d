/*
 * Keeps and owns what a host gives the scene: geometry groups, light shaders and volume shaders
 * sit in three address-ordered sets, and an item removed from its set is deleted. Each set has its
 * own lock, taken by the methods that add, delete, count or look up. The setters for background,
 * medium and mask take no lock. Deleting a held group or changing the background raises a dirty
 * flag.
 */
#include "renderer/scene/Scene.h"

#include "renderer/scene/LightShader.h"
#include "renderer/scene/VolumeShader.h"
#include "renderer/scene/SceneGeometry.h"

#include <mutex>

namespace Tessra {

namespace {

template <typename T>
void deleteAll(AddressSet<T>& set) {
    for (T* const item : set) {
        delete item;
    }
    set.clear();
}

// Deletes and forgets an item of the set; an item the set does not hold is left alone. Returns
// whether it held the item.
template <typename T, typename Key>
bool deleteOne(AddressSet<T>& set, Key* key) {
    auto const found = set.find(key);
    if (found == set.end()) {
        return false;
    }
    // The stored pointer is deleted, not the key, which may be a base-class pointer; it is copied
    // out first because the erase invalidates the iterator.
    T* const item = *found;
    set.erase(found);
    delete item;
    return true;
}

} // namespace

Scene::Scene() : renderMask(ExcludedNodes()) {}

Scene::~Scene() {
    for (GeometryGroup* const group : geometryGroups) {
        delete group;
    }
    deleteAllLightShaders();
    deleteAllVolumeShaders();
}

IGeometryGroup* Scene::addGeomGroup(std::int32_t id) {
    std::lock_guard const guard(geometryLock);
    if (id < 0) {
        // The count drops before use: on a new scene the ids -1, 7 and -1 give groups -3, 7 and
        // -4.
        id = --nextGroupId;
    }
    AutoPtr<GeometryGroup> group = makeAutoPtr<GeometryGroup>(this, id);
    // The automatic pointer owns the group until the insert has succeeded; after the release the
    // set owns it and the caller only borrows.
    geometryGroups.insert(group.get());
    return group.release();
}

bool Scene::hasGeomGroup(IGeometryGroup* group) const {
    std::lock_guard const guard(geometryLock);
    return geometryGroups.count(group) != 0;
}

void Scene::deleteGeomGroup(IGeometryGroup* group) {
    std::lock_guard const guard(geometryLock);
    if (deleteOne(geometryGroups, group)) {
        geometryDirty = true;
    }
}

std::int32_t Scene::numGeomGroups() const {
    std::lock_guard const guard(geometryLock);
    return std::int32_t(geometryGroups.size());
}

void Scene::addLightShader(Abstract::LightShader* shader) {
    std::lock_guard const guard(lightShaderLock);
    // The set takes ownership; a pointer added twice stays one entry and is deleted once.
    lightShaders.insert(shader);
}

void Scene::deleteLightShader(Abstract::LightShader* shader) {
    std::lock_guard const guard(lightShaderLock);
    deleteOne(lightShaders, shader);
}

bool Scene::hasLightShader(Abstract::LightShader* shader) const {
    std::lock_guard const guard(lightShaderLock);
    return lightShaders.count(shader) != 0;
}

std::int32_t Scene::numLightShaders() const {
    std::lock_guard const guard(lightShaderLock);
    return std::int32_t(lightShaders.size());
}

void Scene::deleteAllLightShaders() {
    std::lock_guard const guard(lightShaderLock);
    deleteAll(lightShaders);
}

void Scene::addVolumeShader(Abstract::VolumeShader* shader) {
    std::lock_guard const guard(volumeShaderLock);
    volumeShaders.insert(shader);
}

void Scene::deleteVolumeShader(Abstract::VolumeShader* shader) {
    std::lock_guard const guard(volumeShaderLock);
    deleteOne(volumeShaders, shader);
}

bool Scene::hasVolumeShader(Abstract::VolumeShader* shader) const {
    std::lock_guard const guard(volumeShaderLock);
    return volumeShaders.count(shader) != 0;
}

std::int32_t Scene::numVolumeShaders() const {
    std::lock_guard const guard(volumeShaderLock);
    return std::int32_t(volumeShaders.size());
}

void Scene::deleteAllVolumeShaders() {
    std::lock_guard const guard(volumeShaderLock);
    deleteAll(volumeShaders);
}

void Scene::setBackground(ColorOrMap const& value) {
    // Maps are compared by identity, so an equal map in another object counts as a change.
    bool const changed = value.map.get() != background.map.get() || value.color.r != background.color.r ||
                         value.color.g != background.color.g || value.color.b != background.color.b;
    if (changed) {
        lightingDirty = true;
    }
    background = value;
}

void Scene::setGlobalMedium(SharedPtr<IMaterial> const& material) {
    // A null material, or one that is not a core material, leaves no global medium.
    globalMedium = dynamicPointerCast<Abstract::Material>(material);
}

void Scene::setRenderMask(ExcludedNodes const& nodes, bool const blackOutside) {
    renderMask = ExcludedList(nodes);
    blackOutsideMask = blackOutside;
}

int Scene::validateGeometry(Abstract::Logger* const logger) {
    int dropped = 0;
    // Takes no lock, so no group may be added or deleted meanwhile; the groups are visited in
    // address order, which can differ between runs.
    for (GeometryGroup* const group : geometryGroups) {
        dropped += group->validateIndices(logger);
    }
    return dropped;
}

} // namespace Tessra

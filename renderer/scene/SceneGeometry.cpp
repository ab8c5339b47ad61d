/*
 * Builds a group's contents from host descriptions. Primitives are constructed in the group's
 * memory pool and go together, while instances are separate heap objects that the group owns.
 * Adding or deleting either kind sets its change flag.
 */
#include "renderer/scene/SceneGeometry.h"

#include "base/common/Exception.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/geometry/primitives/AnimatedTriangle.h"
#include "renderer/scene/geometry/primitives/Sphere.h"
#include "renderer/scene/geometry/primitives/Triangle.h"
#include "renderer/scene/geometry/primitives/VolumeFractal.h"

#include <memory>
#include <new>
#include <typeinfo>
#include <utility>

namespace Tessra {

namespace {

// Constructs a primitive in the group's pool; the pool keeps the memory until it is cleared.
template <typename T, typename... Args>
T* makeInPool(MemoryPool& pool, Args&&... args) {
    void* const memory = pool.allocate(sizeof(T), alignof(T));
    return ::new (memory) T(std::forward<Args>(args)...);
}

} // namespace

GeometryGroup::GeometryGroup(Scene* const scene, std::int32_t const id) : scene(scene), id(id) {}

GeometryGroup::~GeometryGroup() {
    deleteAllInstances();
    deleteAllPrimitives();
}

Abstract::Primitive* GeometryGroup::addPrimitive(Abstract::PrimitiveData const& data) {
    primitivesChanged = true;
    // The exact type decides: a displaced triangle is also a TriangleData, and a class derived
    // from one of these four matches none and reaches STOP.
    std::type_info const& type = typeid(data);
    Abstract::Primitive* primitive;
    if (type == typeid(TriangleData)) {
        auto const& triangle = static_cast<TriangleData const&>(data);
        if (triangle.normalIndices.isStatic()) {
            primitive = makeInPool<Triangle>(pool, triangle);
        } else {
            primitive = makeInPool<AnimatedTriangle>(pool, triangle, &pool);
        }
    } else if (type == typeid(DisplacedTriangleData)) {
        // Only set aside here: no primitive exists yet, so the caller gets null.
        displacedTriangles.push(static_cast<DisplacedTriangleData const&>(data));
        return nullptr;
    } else if (type == typeid(SphereData)) {
        primitive = makeInPool<Sphere>(pool, static_cast<SphereData const&>(data));
    } else if (type == typeid(VolumeFractalData)) {
        primitive = makeInPool<VolumeFractal>(pool, static_cast<VolumeFractalData const&>(data));
    } else {
        STOP;
    }
    primitives.push(primitive);
    return primitive;
}

void GeometryGroup::deleteAllPrimitives() {
    primitivesChanged = true;
    for (Abstract::Primitive* const primitive : primitives) {
        // The memory belongs to the pool, so only the destructor runs here, and it must run before
        // the pool is cleared.
        std::destroy_at(primitive);
    }
    pool.clear();
    primitives.clear();
}

IInstance* GeometryGroup::addInstance(AnimatedType<AffineTm> const& tm, void* const sourceNode,
                                      Abstract::InstanceData* const data) {
    instancesChanged = true;
    // The group id fills the high half and the instance count before adding the low half: the
    // third instance of group 5 gets 5 * 2^32 + 2 = 21474836482. The swap below leaves ids alone,
    // so the low half is no array position.
    std::uint64_t const instanceId =
        (std::uint64_t(std::uint32_t(id)) << 32) + std::uint64_t(std::uint32_t(instances.size()));
    AutoPtr<SceneInstance> instance = makeAutoPtr<SceneInstance>(this, instanceId, sourceNode, data);
    instance->setTm(tm);
    instances.push(instance.get());
    SceneInstance* const added = instance.release();
    // Keeps the largest scale seen on adding in slot 0: scales 1, 3, 2 end up as 3, 1, 2. The
    // first instance is compared with itself and stays.
    if (added->maxScale > instances[0]->maxScale) {
        std::swap(instances[0], instances[instances.size() - 1]);
    }
    return added;
}

void GeometryGroup::deleteAllInstances() {
    instancesChanged = true;
    for (SceneInstance* const instance : instances) {
        delete instance;
    }
    instances.dealloc();
}

} // namespace Tessra

#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Stack.h"
#include "base/math/AffineTm.h"
#include "renderer/api/IInstance.h"
#include "renderer/api/InstanceData.h"
#include "renderer/scene/MaterialSet.h"
#include "renderer/structs/AnimatedType.h"
#include "renderer/structs/RayType.h"

#include <cstdint>

namespace Tessra {

class GeometryGroup;

// One placement of a geometry group in the world. The render side reads the fields directly.
class SceneInstance : public IInstance, public Noncopyable {
public:
    // Starts with no transform: call setTm before use.
    SceneInstance(GeometryGroup* group, std::uint64_t id, void* sourceNode, Abstract::InstanceData* data);

    std::int32_t addMaterial(IMaterialSet const& set) override;
    void clearMaterials() override;
    std::int32_t nextMaterialId() const override { return materialSets.size(); }
    Abstract::InstanceData* getData() const override { return data.get(); }
    void setTm(AnimatedType<AffineTm> const& tm) override;
    std::uint64_t getId() const override { return id; }

    // The material that rays of the type get from the set of the material id (taken modulo the
    // number of sets). Null for a negative id, an instance without sets, an empty slot, and an
    // instance whose transform cannot be inverted: such an instance is never hit and never emits.
    Abstract::Material* getMaterial(std::int32_t materialId, RayType rayType) const;

    // Whether every transform sample is finite and invertible. An instance that is not is left
    // out of rendering: its world-to-object transforms are zero and it has no materials.
    bool isRenderable() const { return renderable; }

    AnimatedType<AffineTm> worldToObject;
    AnimatedType<AffineTm> objectToWorld;
    AffineTm worldToObjectMid;
    // Filled each frame by the direct-lighting core.
    Stack<void*, HybridAllocator<void*, 4>> instanceLights;
    Stack<void*> instanceLightTable;
    // By material id.
    Stack<MaterialSet, HybridAllocator<MaterialSet, 4>> materialSets;
    AutoPtr<Abstract::InstanceData> data;
    void* sourceNode;
    GeometryGroup* group;
    std::uint64_t id;
    // The largest translation length over all transform samples; -1 before the first setTm.
    float maxTranslation = -1.f;
    // The largest mean row length of the linear part over all samples; 0 before the first setTm.
    float maxScale = 0.f;
    bool renderable = false;
};

} // namespace Tessra

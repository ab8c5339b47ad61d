#pragma once

#include "base/common/Object.h"
#include "base/math/AffineTm.h"
#include "renderer/api/IMaterialSet.h"
#include "renderer/structs/AnimatedType.h"

#include <cstdint>

namespace Tessra {

namespace Abstract {
class InstanceData;
}

// One placement of a geometry group in the world, as a host fills it.
class IInstance : public Polymorphic {
public:
    // Adds a material set; returns its material id.
    virtual std::int32_t addMaterial(IMaterialSet const& set) = 0;
    // Forgets every material set: the next addMaterial returns 0.
    virtual void clearMaterials() = 0;
    // The id the next addMaterial returns.
    virtual std::int32_t nextMaterialId() const = 0;
    virtual Abstract::InstanceData* getData() const = 0;
    // The object-to-world transform, static or sampled over the shutter interval.
    virtual void setTm(AnimatedType<AffineTm> const& tm) = 0;
    // The group's id in the upper 32 bits, the instance's index in its group in the lower 32 bits.
    virtual std::uint64_t getId() const = 0;
};

} // namespace Tessra

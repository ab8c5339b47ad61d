#pragma once

#include "base/common/Object.h"
#include "base/common/Stack.h"
#include "base/math/AffineTm.h"
#include "renderer/structs/AnimatedType.h"
#include "renderer/structs/Pos.h"

#include <cstdint>

namespace Tessra {

class IInstance;

namespace Abstract {
class InstanceData;
class Primitive;
class PrimitiveData;
} // namespace Abstract

// One mesh-like object of a scene in its own space, as a host fills it: shared arrays, primitives
// that index into them, and instances that place it in the world.
class IGeometryGroup : public Polymorphic {
public:
    virtual Stack<Pos>& getVertices() = 0;
    virtual Stack<Dir>& getNormals() = 0;
    virtual Stack<Pos>& getMapCoords() = 0;
    // Per corner and mapping channel, an index into the mapping coordinates.
    virtual Stack<std::int32_t>& getMapCoordIndices() = 0;

    // Makes a primitive from the description; null for a displaced triangle, which waits for the
    // displacement pass.
    virtual Abstract::Primitive* addPrimitive(Abstract::PrimitiveData const& data) = 0;
    virtual std::int32_t numPrimitives() const = 0;
    virtual Abstract::Primitive* getNthPrimitive(std::int32_t index) const = 0;
    virtual void deleteAllPrimitives() = 0;

    // The instance owns `data`.
    virtual IInstance* addInstance(AnimatedType<AffineTm> const& tm, void* sourceNode,
                                   Abstract::InstanceData* data) = 0;
    virtual std::int32_t numInstances() const = 0;
    virtual void deleteAllInstances() = 0;

    virtual void setMapChannelCount(std::int32_t count) = 0;
    virtual std::int32_t getMapChannelCount() const = 0;
};

} // namespace Tessra

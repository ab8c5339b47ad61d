#pragma once

#include "base/common/Allocators.h"
#include "base/common/Object.h"
#include "base/common/Stack.h"
#include "base/string/String.h"
#include "renderer/meshFiles/MeshSnapshot.h"
#include "renderer/structs/BoundingBox.h"
#include "renderer/structs/Pos.h"

#include <cstdint>
#include <limits>

namespace Tessra::Io {

// The box a mesh answers when it cannot compute one: +infinity as minimum and -infinity as
// maximum in all four lanes.
inline BoundingBox<Pos> emptyMeshBox() noexcept {
    constexpr float INF = std::numeric_limits<float>::infinity();
    BoundingBox<Pos> box = BoundingBox<Pos>::empty();
    box.minimum.w = INF;
    box.maximum.w = -INF;
    return box;
}

namespace Abstract {

// An animated mesh seen as a sequence of snapshots, numbered from 0. Times are microseconds.
class Mesh : public Polymorphic {
public:
    virtual std::int64_t getAnimationTimeStart() const = 0;
    virtual std::int64_t getTimePerAnimationSnapshot() const = 0;
    virtual int getAnimationSnapshotCount() const = 0;
    // Delivers snapshot index into the receiver; false when it cannot, the receiver then may hold
    // part of it.
    virtual bool getAnimationSnapshot(int index, MeshSnapshot& snapshot) const = 0;
    // The box around the snapshot's vertex positions; emptyMeshBox() when it cannot be computed.
    virtual BoundingBox<Pos> getAnimationSnapshotBBox(int index) const = 0;
    // Appends the fraction density (0 to 1) of the surface points kept for the snapshot; false
    // when the mesh keeps none for it.
    virtual bool getPointCloud(int index, Stack<Pos, HeapAllocator, int>& points, float density) const = 0;
    virtual String getObjectName() const = 0;
    virtual String getMaterialName() const = 0;
    virtual float getScale() const = 0;
    // True when a later snapshot does not keep the first snapshot's vertex, normal, channel and
    // face counts.
    virtual bool hasChangingTopology() const = 0;
};

} // namespace Abstract
} // namespace Tessra::Io

#pragma once

#include "base/common/Array.h"
#include "base/common/AutoPtr.h"
#include "base/common/Stack.h"
#include "renderer/raytracing/bvh/AccStructure.h"
#include "renderer/raytracing/bvh/BvhNodeAllocator.h"

#include <cstdint>
#include <map>

namespace Tessra {

class RaytracingCore;

// The top level of the engine's own ray-tracing structures: a hierarchy over all instances in
// world space whose leaves (one instance each) hand the ray to the structure of the instance's
// group. It owns the group structures.
class InstancesBvh : public Noncopyable {
public:
    struct Item {
        Abstract::AccStructure const* structure = nullptr;
        SceneInstance const* instance = nullptr;
    };

    // Deletes every group structure, empties the instance list and the node array (whose memory
    // stays for the next build) and marks the structure as not built.
    void clear();

    // Records the hits of the context's world ray into the list. True only when a group structure
    // stopped at a blocking hit because the list asked for it. Ends right after the instance that
    // filled a list.
    bool allIntersections(ShadeContext& context, IntersectAllData& data) const;

    // True after a build that ran to its end; false after clear and after a build that was stopped
    // or cancelled (whose parts were cleared), so the next frame must build again.
    bool isBuilt() const noexcept { return mBuilt; }

    // The builder's interface.
    std::map<GeometryGroup const*, AutoPtr<Abstract::AccStructure>>& groupStructures() noexcept { return mGroups; }
    std::map<GeometryGroup const*, AutoPtr<Abstract::AccStructure>> const& groupStructures() const noexcept {
        return mGroups;
    }
    Array<Item>& instances() noexcept { return mInstances; }
    Array<Item> const& instances() const noexcept { return mInstances; }
    BvhNodes& nodes() noexcept { return mNodes; }
    BvhNodes const& nodes() const noexcept { return mNodes; }
    void setOwner(RaytracingCore* owner) noexcept { mOwner = owner; }
    RaytracingCore* owner() const noexcept { return mOwner; }
    void setDepth(int depth) noexcept { mDepth = depth; }
    int depth() const noexcept { return mDepth; }
    void setBuilt(bool built) noexcept { mBuilt = built; }

private:
    std::map<GeometryGroup const*, AutoPtr<Abstract::AccStructure>> mGroups;
    Array<Item> mInstances;
    BvhNodes mNodes;
    RaytracingCore* mOwner = nullptr;
    int mDepth = 0;
    bool mBuilt = false;
};

} // namespace Tessra

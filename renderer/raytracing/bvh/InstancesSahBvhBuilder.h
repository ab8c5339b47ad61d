#pragma once

#include "renderer/raytracing/bvh/BuildProgress.h"
#include "renderer/raytracing/bvh/InstancesBvh.h"
#include "renderer/raytracing/bvh/SahBuildCore.h"

namespace Tessra {

// Builds the InstancesBvh of the session's scene: first the structure of every geometry group
// (through getStructureBuilder), then the tree over all instances in world space, one instance per
// leaf. Runs on the calling thread. A stopped or cancelled build, and a build that throws, leave
// the instance BVH cleared (isBuilt false), so that the next frame builds again.
class InstancesSahBvhBuilder : public Noncopyable {
public:
    explicit InstancesSahBvhBuilder(FrameView* session);

    void build(FrameView* session, InstancesBvh& bvh);

private:
    void buildAll(FrameView* session, InstancesBvh& bvh);

    BuildProgress mProgress;
    SahBuildCore mCore;
    Array<InstancesBvh::Item> mItems;
};

} // namespace Tessra

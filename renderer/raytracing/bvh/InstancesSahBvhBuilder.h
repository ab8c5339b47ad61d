#pragma once

#include "renderer/raytracing/GeometryFrame.h"
#include "renderer/raytracing/bvh/BuildProgress.h"
#include "renderer/raytracing/bvh/InstancesBvh.h"
#include "renderer/raytracing/bvh/SahBuildCore.h"

namespace Tessra {

// Builds the InstancesBvh of the frame's scene: first the structure of every geometry group
// (through getStructureBuilder), then the tree over all instances in world space, one instance per
// leaf. Runs on the calling thread. A stopped or cancelled build, and a build that throws, leave
// the instance BVH cleared (isBuilt false), so that the next frame builds again.
class InstancesSahBvhBuilder : public Noncopyable {
public:
    explicit InstancesSahBvhBuilder(GeometryFrame const& frame);

    // Builds the tree for the core that finalises its hits.
    void build(GeometryFrame const& frame, RaytracingCore* owner, InstancesBvh& bvh);

private:
    void buildAll(GeometryFrame const& frame, RaytracingCore* owner, InstancesBvh& bvh);

    BuildProgress mProgress;
    SahBuildCore mCore;
    Array<InstancesBvh::Item> mItems;
};

} // namespace Tessra

#pragma once

#include "base/common/Array.h"
#include "renderer/raytracing/bvh/AccStructure.h"
#include "renderer/raytracing/bvh/BuildProgress.h"
#include "renderer/raytracing/bvh/SahBuildCore.h"

namespace Tessra {

namespace Abstract {
class Primitive;
}

// Builds the Bvh of a geometry group by the surface-area heuristic, on the calling thread. Reads
// "geometry.bvh.costIteration", "geometry.bvh.costTriangle", "geometry.bvh.leafSizeMin" and
// "geometry.bvh.leafSizeMax". After a complete build the group's
// primitive array is in leaf order; a stopped build returns a Bvh without nodes (no hit) and
// leaves the primitive order as it was.
class SahBvhBuilder : public Abstract::StructureBuilder {
public:
    SahBvhBuilder(RunState const& runState, Abstract::Logger* logger);

    // Throws Exception "BVH minimum leaf size bigger than maximum size" when
    // "geometry.bvh.leafSizeMin" exceeds "geometry.bvh.leafSizeMax".
    AutoPtr<Abstract::AccStructure> build(Abstract::Settings const& settings, GeometryGroup* group) override;

private:
    BuildProgress mProgress;
    SahBuildCore mCore;
    Array<Abstract::Primitive*> mPrimitives;
};

} // namespace Tessra

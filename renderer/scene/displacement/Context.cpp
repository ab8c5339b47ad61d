/*
 * Builds the state shared by the steps that displace one geometry group. The scale factor is
 * averaged over the renderable instances, while the normals come from the group's own triangles.
 */
#include "renderer/scene/displacement/Context.h"

#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/displacement/DisplacementUtils.h"
#include "renderer/scene/displacement/MeshSampling.h"

namespace Tessra::Displacement {

template <typename IndexT>
Context<IndexT>::Context(DisplacementManager& manager, const AffineTm& tm, Mesh<IndexT>& mesh, GeometryGroup& group,
                         const bool severalInstances, RunState const& runState)
    : manager(&manager),
      tm(tm),
      normalTm(normalTransform(tm)),
      mesh(&mesh),
      group(&group),
      severalInstances(severalInstances),
      runState(&runState) {
    int count = 0;
    float sum = 0.f;
    for (const SceneInstance* const instance : group.instances) {
        if (instance->isRenderable()) {
            ++count;
            sum += meanRowLength(objectToWorldAt(*instance, MID_TIME));
        }
    }
    // Two renderable instances with mean scales 1 and 3 give 2 / 4 = 0.5. With no such instance,
    // or a zero or non-finite sum, the factor keeps its default of 1.
    if (count > 0 && sum > 0.f && std::isfinite(sum)) {
        worldToObjectScale = float(count) / sum;
    }
    faceNormals.resize(group.displacedTriangles.size(), false);
    for (int i = 0; i < group.displacedTriangles.size(); ++i) {
        faceNormals[i] = Utils::computeGeometricNormal(MID_TIME, group.displacedTriangles[i], group);
    }
}

// The constructor's definition is visible only here, so another index type needs its own
// instantiation.
template class Context<unsigned int>;

} // namespace Tessra::Displacement

#pragma once

#include "base/common/Array.h"
#include "base/common/Stack.h"
#include "base/math/AffineTm.h"
#include "renderer/frame/RunState.h"
#include "renderer/scene/displacement/DisplacementMesh.h"

#include <atomic>

namespace Tessra {

class DisplacementManager;
class GeometryGroup;

namespace Displacement {

// What every step of displacing one geometry group shares: the pass's manager, the frame of the
// group's most detailed instance, the mesh, per-triangle normals and tangents, and the frame's run
// state that every step polls.
template <typename IndexT>
class Context {
public:
    // Computes the normal transform, the world-to-object scale over the group's instances and the
    // geometric normal of every displaced triangle.
    Context(DisplacementManager& manager, const AffineTm& tm, Mesh<IndexT>& mesh, GeometryGroup& group,
            bool severalInstances, RunState const& runState);

    bool running() const noexcept { return runState->isRunning(std::memory_order_relaxed); }

    DisplacementManager* manager;
    // Object to world, of the instance that looks largest from the camera.
    AffineTm tm;
    // The transposed inverse of tm's linear part.
    AffineTm normalTm;
    Mesh<IndexT>* mesh;
    GeometryGroup* group;
    // Some displaced triangle has a water level.
    bool hasWaterLevel = false;
    bool severalInstances;
    // Turns world-space displacement distances into group space: the instance count over the sum of
    // the instances' mean scales.
    float worldToObjectScale = 1.f;
    // Per displaced triangle, its unit geometric normal in the middle of the shutter interval.
    Array<Dir> faceNormals;
    Stack<Dir> uvTangents;
    RunState const* runState;
};

} // namespace Displacement
} // namespace Tessra

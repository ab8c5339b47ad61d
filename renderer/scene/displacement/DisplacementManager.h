#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Object.h"
#include "base/common/Optional.h"
#include "base/math/AffineTm.h"
#include "base/math/Pixel.h"
#include "renderer/structs/Pos.h"

#include <cstdint>

namespace Tessra {

class CameraData;
class GeometryGroup;
class RunState;
class Scheduler;

namespace Abstract {
class Camera;
class Logger;
class Settings;
} // namespace Abstract

// Turns the displaced triangles of geometry groups into ordinary triangles of a finer, displaced
// mesh. Edges are split until they are short enough on screen (in pixels of the render camera) or
// in world units, as the settings choose. One manager serves one frame's geometry preparation.
class DisplacementManager : public Noncopyable {
public:
    // Bound on the subdivision iterations of a group.
    static constexpr std::int32_t MAX_ITERATIONS = 100;

    // Reads the displacement settings and builds the render camera (without depth of field).
    DisplacementManager(const Abstract::Settings& settings, const CameraData& cameraData, Scheduler& scheduler);
    ~DisplacementManager();

    // Displaces the group's displaced triangles into its arrays and primitives. On success the
    // group's displaced-triangle list is emptied and its primitives are marked changed. When the
    // frame's run state stops or cancels, or anything fails, the group is left as it was before the
    // call; running out of memory is logged (to the logger, when there is one) and cancels the
    // render; other exceptions pass on.
    void doDisplacement(GeometryGroup& group, RunState& runState, Abstract::Logger* logger);

    // The grain of a parallel pass over n elements: n over the parallel workers, at most 10000 and
    // at least 10.
    unsigned long grainFor(std::uint64_t count) const;

    AutoPtr<Abstract::Camera> camera;
    Scheduler& scheduler;
    // The edge limit is measured in pixels (else in world units).
    bool projected;
    float maxSize;
    std::int32_t maxIterations = MAX_ITERATIONS;
    Pixel imageSize;
    // The camera eye at the start of the shutter interval.
    Pos cameraPosition;
    float outOfFrustumMultiplier;
    bool smoothNormals;
    bool filterMap;
};

namespace Displacement {

// The object-to-world transform at time 0 of the instance that looks largest from the camera: the
// mean row length of its linear part over its squared distance to the camera, strictly greatest and
// above 0 (the first of equal scores). Instances that cannot be rendered do not count; nothing when
// no instance scores above 0.
Optional<AffineTm> resolveMostDetailedInstance(GeometryGroup& group, const Pos& cameraPosition);

} // namespace Displacement

} // namespace Tessra

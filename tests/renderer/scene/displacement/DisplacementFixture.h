/*
 * Builds a small scene in memory, runs a displacement pass over a single geometry group and reads
 * back what the pass left there. A test adds vertices before the triangles that index them, then
 * instances, then calls displace, and at last inspects the group or the corner positions.
 * Settings, camera, run state and logger are public members, so a test can change them up to that
 * call and look at them after it.
 */
#pragma once

#include "base/thread/Scheduler.h"
#include "renderer/api/Logger.h"
#include "renderer/frame/RunState.h"
#include "renderer/scene/PrimitiveData.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/displacement/DisplacementManager.h"
#include "renderer/scene/geometry/primitives/Triangle.h"
#include "renderer/shadingContext/IShadeContext.h"
#include "tests/support/MapSettings.h"
#include "tests/support/Maps.h"
#include "tests/support/RecordingLogger.h"

#include <functional>
#include <vector>

namespace Tessra::Testing {

// One geometry group to displace, with the settings, camera, scheduler, logger and run state a
// displacement pass reads, in world mode with the given limit.
class DisplacementSession {
public:
    explicit DisplacementSession(float const worldLimit = 1.f)
        : group(*dynamic_cast<GeometryGroup*>(scene.addGeomGroup(1))) {
        settings.setValue<SettingId::GeometryDisplaceSubdivType>(DisplaceSubdivType::World);
        settings.setValue<SettingId::GeometryDisplaceMaxSizeWorld>(worldLimit);
        scene.camera.origin = AnimatedType<Pos>(Pos(0.f, 0.f, 100.f));
    }

    // The offsets sit in the fourth component of each row, so the z translation reads back as
    // tm[2][3].
    static AffineTm translation(float const x, float const y, float const z) {
        return AffineTm(Float4(1.f, 0.f, 0.f, x), Float4(0.f, 1.f, 0.f, y), Float4(0.f, 0.f, 1.f, z));
    }

    void addInstance(AffineTm const& tm = AffineTm::IDENTITY) {
        group.addInstance(AnimatedType<AffineTm>(tm), nullptr, nullptr);
    }

    std::int32_t addVertex(Pos const& p) {
        group.vertices.push(p);
        return group.vertices.size() - 1;
    }

    // A displaced triangle on the group's vertices with normal index 0 at every corner.
    DisplacedTriangleData& addTriangle(std::int32_t const a, std::int32_t const b, std::int32_t const c,
                                       SharedPtr<Abstract::Map> const& map, float const minimum, float const maximum) {
        // One shared normal is enough because each corner uses index 0; later triangles find it
        // present and add nothing.
        if (group.normals.size() == 0) {
            group.normals.push(Dir(0.f, 0.f, 1.f));
        }
        DisplacedTriangleData data;
        data.materialId = 0;
        data.vertexIndices.staticValue() = IndexTriplet(a, b, c);
        data.normalIndices.staticValue() = IndexTriplet(0, 0, 0);
        data.mapIndexBase = StaticArray<std::int32_t, 3>(-1, -1, -1);
        data.displacementMap = map;
        data.minDisplacement = minimum;
        data.maxDisplacement = maximum;
        group.displacedTriangles.push(data);
        // The reference is to the element in the array, not to the local, so a caller can still
        // adjust the mode or the time samples before the pass.
        return group.displacedTriangles.back();
    }

    // The square [0, size]^2 at z = 0 as two triangles facing +z.
    void addSquare(float const size, SharedPtr<Abstract::Map> const& map, float const minimum, float const maximum) {
        std::int32_t const v0 = addVertex(Pos(0.f, 0.f, 0.f));
        std::int32_t const v1 = addVertex(Pos(size, 0.f, 0.f));
        std::int32_t const v2 = addVertex(Pos(size, size, 0.f));
        std::int32_t const v3 = addVertex(Pos(0.f, size, 0.f));
        // Both triangles contain the diagonal, the first from v2 to v0 and the second from v0 to
        // v2; the opposite directions let the mesh join them there.
        addTriangle(v0, v1, v2, map, minimum, maximum);
        addTriangle(v0, v2, v3, map, minimum, maximum);
    }

    void displace() {
        DisplacementManager manager(settings, scene.camera, scheduler);
        manager.doDisplacement(group, runState, &logger);
    }

    // The corners of every static triangle primitive of the group.
    std::vector<std::array<Pos, 3>> triangles() const {
        std::vector<std::array<Pos, 3>> result;
        for (Abstract::Primitive const* const primitive : group.primitives) {
            auto const* const triangle = dynamic_cast<Triangle const*>(primitive);
            // The cast gives null for primitives of another type, which are left out, so the
            // result can be shorter than the primitive list.
            if (triangle) {
                result.push_back({group.vertices[triangle->vertexIndex[0]], group.vertices[triangle->vertexIndex[1]],
                                  group.vertices[triangle->vertexIndex[2]]});
            }
        }
        return result;
    }

    static float area(std::array<Pos, 3> const& t) { return 0.5f * length(cross(t[1] - t[0], t[2] - t[0])); }

    Scene scene;
    MapSettings settings;
    RecordingLogger logger;
    Scheduler scheduler{"DisplacementTest", Scheduler::WORKER_PRIORITY_NORMAL};
    RunState runState;
    // Members are initialised in declaration order and the constructor obtains this reference from
    // scene, so it must stay declared after scene.
    GeometryGroup& group;
};

} // namespace Tessra::Testing

/*
 * Lets a test build a small scene, run the ray-tracing core on it and shoot single rays. A test
 * adds a group, fills it with squares and places instances of it, then calls frame() to hand the
 * scene to the core and context() for a ray to intersect. The scene, settings, logger and
 * statistics are public members shared by all these steps, so a test can change them between
 * frames and read the results afterwards.
 */
#pragma once

#include "base/thread/Scheduler.h"
#include "renderer/api/IMaterialSet.h"
#include "renderer/api/Logger.h"
#include "renderer/colorMapping/ColorMapping.h"
#include "renderer/frame/RunState.h"
#include "renderer/raytracing/GeometryFrame.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "renderer/scene/PrimitiveData.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/stats/Stats.h"
#include "tests/support/MapSettings.h"
#include "tests/support/PlainMaterial.h"
#include "tests/support/RecordingLogger.h"

#include <gtest/gtest.h>

#include <vector>

namespace Tessra::Testing {

// The ray-tracing core over a scene that the tests fill, with the parts of a frame that it reads.
class CoreSession {
public:
    // The id counter runs downwards, so successive calls pass different ids.
    GeometryGroup& addGroup() { return *dynamic_cast<GeometryGroup*>(scene.addGeomGroup(scene.nextGroupId--)); }

    // A square of two triangles in the plane z = height, from -half to half in x and y, facing +z.
    static void addSquare(GeometryGroup& group, float const height, float const half = 1.f,
                          std::int32_t const materialId = 0) {
        // Indices continue after the vertices already in the group: a second square starts at 4
        // and uses triangles (4, 5, 6) and (4, 6, 7).
        std::int32_t const base = group.vertices.size();
        group.vertices.push(Pos(-half, -half, height));
        group.vertices.push(Pos(half, -half, height));
        group.vertices.push(Pos(half, half, height));
        group.vertices.push(Pos(-half, half, height));
        // One normal is enough for all squares, since every corner refers to normal 0. It is
        // pushed only while the group has none.
        if (group.normals.size() == 0) {
            group.normals.push(Dir(0.f, 0.f, 1.f));
        }
        // Both triangles run counterclockwise seen from +z, which makes their geometric normal
        // agree with the stored one; they share the diagonal from base to base + 2.
        for (IndexTriplet const& corners :
             {IndexTriplet(base, base + 1, base + 2), IndexTriplet(base, base + 2, base + 3)}) {
            TriangleData data;
            data.materialId = materialId;
            data.vertexIndices.staticValue() = corners;
            data.normalIndices.staticValue() = IndexTriplet(0, 0, 0);
            group.addPrimitive(data);
        }
    }

    static SceneInstance& addInstance(GeometryGroup& group, AffineTm const& tm,
                                      SharedPtr<PlainMaterial> const& material) {
        auto& instance = *dynamic_cast<SceneInstance*>(group.addInstance(AnimatedType<AffineTm>(tm), nullptr, nullptr));
        IMaterialSet set;
        set.materials[0] = material;
        instance.addMaterial(set);
        return instance;
    }

    static AffineTm translation(float const x, float const y, float const z) {
        // The arguments are the rows of a 3 x 4 matrix, with the offset in the fourth component of
        // each.
        return AffineTm(Float4(1.f, 0.f, 0.f, x), Float4(0.f, 1.f, 0.f, y), Float4(0.f, 0.f, 1.f, z));
    }

    // One frame with the accelerator (1 own BVH, 2 Embree); afterwards the change marks are
    // cleared as the render core does.
    void frame(int const accelerator) {
        // Written on every call, so one session can switch accelerators between frames.
        settings.setProperty(SettingId::GeometryAccelerationStructure,
                             Abstract::Settings::Property::makeInt(accelerator));
        core.onFrame(GeometryFrame{settings, scene, runState, &logger, &stats, &scheduler});
        // Skipped when onFrame throws, which leaves the marks as they were.
        for (GeometryGroup* const group : scene.geometryGroups) {
            group->instancesChanged = false;
            group->primitivesChanged = false;
        }
    }

    ShadeContext context(Pos const& origin, Dir const& direction, RayType const rayType = RayType::DIRECT) {
        ShadingParts parts;
        parts.raytracingCore = &core;
        parts.scene = &scene;
        parts.colorMapping = &colorMapping;
        ShadeContext result(parts, 0);
        // The range from 0 to infinity cuts off no hit in front of the origin by its distance.
        result.ray = LimitedRay(Ray(origin, direction), 0.f, std::numeric_limits<float>::infinity());
        result.rayType = rayType;
        return result;
    }

    // Members are destroyed in reverse order, so the scheduler and then the core go before the
    // logger, settings and scene that frame() passes in. Contexts and hits point into these
    // members and must not outlive the session.
    Scene scene;
    MapSettings settings;
    RecordingLogger logger;
    Stats stats;
    RaytracingCore core;
    Scheduler scheduler{"RaytracingTest", Scheduler::WORKER_PRIORITY_NORMAL};
    RunState runState;
    // The default mapping, for maps that read colours through the context.
    ColorMapping colorMapping;
};

} // namespace Tessra::Testing

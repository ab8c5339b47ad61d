/*
 * Builds a small scene of downward-facing triangle meshes and runs a direct-lighting core on it. A
 * test adds meshes and settings, calls frame() to hand the session to the core, and then reads the
 * result through areaLights() or the public members. The session ties the parts together by
 * address, so a world must stay where it was built. Between two frames, settle() clears the
 * groups' change flags.
 */
#pragma once

#include "renderer/core/InternalInterface.h"
#include "renderer/directLighting/DirectLightingCore.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/geometry/primitives/Primitive.h"
#include "renderer/scene/materialModel/Material.h"
#include "tests/renderer/lights/EnviroFixtures.h"
#include "tests/support/MapSettings.h"
#include "tests/support/PlainMaterial.h"

#include <vector>

namespace Tessra::Testing {

inline SharedPtr<PlainMaterial> emitting(float const radiance = 1.f) {
    auto material = makeSharedPtr<PlainMaterial>();
    material->emission.color = ColorOrMap(Rgb(radiance));
    return material;
}

// A session with a scene of triangle meshes and its direct-lighting core.
class LightingWorld {
public:
    LightingWorld()
        : session(&scene, &settings, nullptr, nullptr, ICore::AdditionalInfo(), nullptr,
                  TestScheduler::instance().get()) {
        session.directLightingCore = &lighting;
        session.environment = &lighting;
    }

    // A group of `triangles` separate triangles in the plane z = height, facing down, with one
    // instance per material (material id 0) and the node handle of each instance from `nodes`.
    GeometryGroup& addMesh(int const id, int const triangles, std::vector<SharedPtr<PlainMaterial>> const& materials,
                           float const height = 2.f) {
        auto& group = *dynamic_cast<GeometryGroup*>(scene.addGeomGroup(id));
        for (int t = 0; t < triangles; ++t) {
            // Forty triangles go in a row, 0.1 apart, and then the next row starts: t = 41 lands
            // at x = 0.1, y = 0.1.
            float const x = float(t % 40) * 0.1f;
            float const y = float(t / 40) * 0.1f;
            // Taken before the pushes, so the triangle's corners are first to first + 2. The
            // normals share these indices, which works because three normals are pushed for three
            // vertices.
            int const first = group.vertices.size();
            group.vertices.push(Pos(x, y, height));
            group.vertices.push(Pos(x, y + 0.1f, height));
            // With this corner order the cross product of the two edges points to -z, in line with
            // the normals below.
            group.vertices.push(Pos(x + 0.1f, y, height));
            for (int k = 0; k < 3; ++k) {
                group.normals.push(Dir(0.f, 0.f, -1.f));
            }
            TriangleData data;
            data.materialId = 0;
            data.primitiveId = t;
            data.vertexIndices.staticValue() = IndexTriplet(first, first + 1, first + 2);
            data.normalIndices.staticValue() = IndexTriplet(first, first + 1, first + 2);
            data.mapIndexBase = StaticArray<std::int32_t, 3>(-1, -1, -1);
            group.addPrimitive(data);
        }
        for (SharedPtr<PlainMaterial> const& material : materials) {
            // Each handle is an int of its own on the heap, so the pointer given to the instance
            // stays valid when the vector grows. Handles of later meshes follow those of earlier
            // ones.
            nodes.push_back(std::make_unique<int>(0));
            auto* const instance = dynamic_cast<SceneInstance*>(
                group.addInstance(AnimatedType<AffineTm>(AffineTm::IDENTITY), nodes.back().get(), nullptr));
            IMaterialSet set;
            set.materials[0] = material;
            instance->addMaterial(set);
        }
        return group;
    }

    // What the frame preparation does to the groups after a frame: they are then unchanged.
    void settle() {
        // frame() runs the lighting core alone, so this has to stand in for the geometry
        // preparation before a second frame can see unchanged groups.
        for (GeometryGroup* const group : scene.geometryGroups) {
            group->primitivesChanged = false;
            group->materialsChanged = false;
            group->instancesChanged = false;
        }
    }

    void frame() { lighting.onFrame(session, ShadingParts::of(&session)); }

    void setInt(SettingId const id, int const value) {
        settings.setProperty(id, Abstract::Settings::Property::makeInt(value));
    }
    void setFloat(SettingId const id, float const value) {
        settings.setProperty(id, Abstract::Settings::Property::makeFloat(value));
    }

    // The lights the core made from geometry.
    int areaLights() const {
        int count = 0;
        for (DirectLightingCore::OwnedLight const& entry : lighting.lights()) {
            // An entry with a null group is not counted.
            count += entry.group ? 1 : 0;
        }
        return count;
    }

    // The scene and the settings are declared before the session, whose constructor takes their
    // addresses.
    Scene scene;
    MapSettings settings;
    InternalInterface session;
    DirectLightingCore lighting;
    std::vector<std::unique_ptr<int>> nodes;
};

} // namespace Tessra::Testing

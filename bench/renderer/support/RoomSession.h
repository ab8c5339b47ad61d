#pragma once

#include "bench/renderer/support/BenchSession.h"
#include "bench/renderer/support/RoomScene.h"
#include "renderer/scene/PrimitiveData.h"
#include "renderer/scene/SceneGeometry.h"
#include "tests/support/QuadScene.h"

#include <cstdint>

namespace Tessra::Bench {

// The wall as divisions^2 quads of two triangles each with the wall's normal.
inline void addWall(GeometryGroup& group, Wall const& wall, int const divisions) {
    std::int32_t const base = group.vertices.size();
    std::int32_t const normal = group.normals.size();
    group.normals.push(normalize(cross(wall.edgeA, wall.edgeB)));
    tessellate(
        wall, divisions, [&](Pos const& vertex) { group.vertices.push(vertex); },
        [&](std::int32_t const a, std::int32_t const b, std::int32_t const c) {
            TriangleData data;
            data.materialId = 0;
            data.vertexIndices.staticValue() = IndexTriplet(base + a, base + b, base + c);
            data.normalIndices.staticValue() = IndexTriplet(normal, normal, normal);
            group.addPrimitive(data);
        });
}

// A closed diffuse room from -1 to 1 of about a million triangles with a square area light under
// its ceiling, and a render session over it with a frame buffer, the default random sampler and
// pre-filter, path tracing as the GI solver, Embree and adaptivity off.
class RoomSession : public BenchSession {
public:
    RoomSession(Pixel const imageSize, int const passes, RenderEngineType const engine = RenderEngineType::Progressive)
        : BenchSession(imageSize, passes) {
        settings.setValue<SettingId::ShadingPrimarySolver>(0);
        settings.setValue<SettingId::ShadingRenderEngine>(engine);

        GeometryGroup& room = group();
        for (Wall const& wall : ROOM_WALLS) {
            addWall(room, wall, WALL_DIVISIONS);
        }
        instance(room, Testing::diffuseMaterial(Rgb(0.6f)));

        GeometryGroup& light = group();
        addWall(light, LIGHT, 1);
        instance(light, Testing::diffuseMaterial(Rgb(0.f), 10.f));

        Stack<SharedPtr<IRenderElement>> elements;
        frameBuffer.initFb(&settings, elements);
        raytracing.onFrame(&session);
        shading.onFrame(&session);
        lighting.onFrame(&session);
        lighting.precompute();
        setUpSampling();
    }
};

} // namespace Tessra::Bench

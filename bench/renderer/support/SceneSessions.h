#pragma once

#include "bench/renderer/support/BenchSession.h"
#include "bench/renderer/support/MeshBoxScene.h"
#include "bench/renderer/support/RoomScene.h"
#include "renderer/scene/PrimitiveData.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/settingIds/SettingsEnums.h"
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

// A closed diffuse room from -1 to 1 of about a million triangles (albedo 0.6) with a square area
// light of emission 10 under its ceiling, and a render session over it with a frame buffer, the
// default random sampler and pre-filter, the GI solver "shading.primarySolver" `solver` without a
// secondary solver, Embree and adaptivity off. The frame's set-up is done.
class RoomSession : public BenchSession {
public:
    RoomSession(Pixel const imageSize, int const passes, int const solver,
                RenderEngineType const engine = RenderEngineType::Progressive)
        : BenchSession(imageSize, passes) {
        settings.setValue<SettingId::ShadingPrimarySolver>(solver);
        settings.setValue<SettingId::ShadingSecondarySolver>(1);
        settings.setValue<SettingId::ShadingRenderEngine>(engine);

        GeometryGroup& room = group();
        for (Wall const& wall : ROOM_WALLS) {
            addWall(room, wall, WALL_DIVISIONS);
        }
        instance(room, Testing::diffuseMaterial(Rgb(0.6f)));

        GeometryGroup& light = group();
        addWall(light, LIGHT, 1);
        instance(light, Testing::diffuseMaterial(Rgb(0.f), 10.f));
        setUpFrame();
    }
};

// The box of MeshBoxScene.h (albedo 0.6, six quads) with its subdivided sphere (albedo 0.6, a
// normal per corner) and the room's light of emission 10, in a render session like RoomSession's
// with the path tracer as primary solver.
class MeshBoxSession : public BenchSession {
public:
    MeshBoxSession(Pixel const imageSize, int const passes) : BenchSession(imageSize, passes) {
        settings.setValue<SettingId::ShadingPrimarySolver>(0);
        settings.setValue<SettingId::ShadingSecondarySolver>(1);

        GeometryGroup& box = group();
        Testing::addClosedBox(box);
        instance(box, Testing::diffuseMaterial(Rgb(0.6f)));

        GeometryGroup& sphere = group();
        TriangleMesh const mesh = subdividedSphere();
        for (Pos const& corner : mesh.vertices) {
            sphere.vertices.push(corner);
            sphere.normals.push(normalize(corner - SPHERE_CENTRE));
        }
        for (auto const& [a, b, c] : mesh.triangles) {
            TriangleData data;
            data.materialId = 0;
            IndexTriplet const corners{std::int32_t(a), std::int32_t(b), std::int32_t(c)};
            data.vertexIndices.staticValue() = corners;
            data.normalIndices.staticValue() = corners;
            sphere.addPrimitive(data);
        }
        instance(sphere, Testing::diffuseMaterial(Rgb(0.6f)));

        GeometryGroup& light = group();
        Testing::addCeilingLight(light);
        instance(light, Testing::diffuseMaterial(Rgb(0.f), 10.f));
        setUpFrame();
    }
};

// The lit box's room and light with every wall grey (albedo 0.7, the lit box's white) in a render
// session like BoxSession's, so that no choice of RGB primaries changes the image.
class GreyBoxSession : public BenchSession {
public:
    GreyBoxSession(Pixel const imageSize, int const passes, int const solver) : BenchSession(imageSize, passes) {
        settings.setValue<SettingId::ShadingPrimarySolver>(solver);
        settings.setValue<SettingId::ShadingSecondarySolver>(1);
        GeometryGroup& box = group();
        Testing::addClosedBox(box);
        instance(box, Testing::diffuseMaterial(Rgb(0.7f)));
        GeometryGroup& light = group();
        Testing::addCeilingLight(light);
        instance(light, Testing::diffuseMaterial(Rgb(0.f), 12.f));
        setUpFrame();
    }
};

// The lit box of the render tests (white, with a red and a green wall, 12 triangles) in a render
// session like RoomSession's.
class BoxSession : public BenchSession {
public:
    BoxSession(Pixel const imageSize, int const passes, int const solver) : BenchSession(imageSize, passes) {
        settings.setValue<SettingId::ShadingPrimarySolver>(solver);
        settings.setValue<SettingId::ShadingSecondarySolver>(1);
        Testing::addLitRoom(
            [this]() -> GeometryGroup& { return group(); },
            [this](GeometryGroup& geometry, SharedPtr<NativeMtl> const& surface) { instance(geometry, surface); });
        setUpFrame();
    }
};

// The lit box with a sphere of clear glass on its floor, off the centre, which focuses the light
// into a caustic beside and under it; the renderer's own perspective camera of the room's view,
// which the light-path engines need for their camera connections.
class CausticBoxSession : public BenchSession {
public:
    CausticBoxSession(Pixel const imageSize, int const passes) : BenchSession(imageSize, passes) {
        settings.setValue<SettingId::ShadingPrimarySolver>(0);
        settings.setValue<SettingId::ShadingSecondarySolver>(1);
        Testing::addLitRoom(
            [this]() -> GeometryGroup& { return group(); },
            [this](GeometryGroup& geometry, SharedPtr<NativeMtl> const& surface) { instance(geometry, surface); });
        Testing::addSphere(group(), Pos(0.35f, 0.3f, -0.6f), 0.4f, Testing::clearGlass(), &node);
        setUpFrame();
        session.setCamera(makeRoomPerspectiveCamera(imageSize));
    }
};

} // namespace Tessra::Bench

#pragma once

#include "renderer/api/IMaterialSet.h"
#include "renderer/api/Settings.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/directLighting/DirectLightingCore.h"
#include "renderer/gi/GiSolvers.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/PrimitiveData.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/shading/ShadingCore.h"
#include "renderer/shading/SolverParts.h"
#include "renderer/shadingContext/ShadeResult.h"
#include "renderer/stats/Stats.h"
#include "tests/renderer/lights/EnviroFixtures.h"
#include "tests/support/GeometryFrameOf.h"
#include "tests/support/MapSettings.h"
#include "tests/support/Samplers.h"

#include <limits>
#include <memory>
#include <vector>

namespace Tessra::Testing {

// A material with a chosen transparency, medium and custom shading, and no BSDF of its own.
class SceneMaterial : public Abstract::Material {
public:
    String name() const override { return "SceneMaterial"; }
    void onFrame(Abstract::Settings*) override {}
    bool exportMtl(IResourceManager&, XmlWriterNode&) const override { return false; }
    WideRGB customShade(ShadeContext const& context) override {
        seenWeight = context.weight;
        return custom;
    }

    WideRGB custom;
    // The path weight of the last context shaded.
    float seenWeight = -1.f;
};

// transparency 0 is opaque; a transparent material keeps its hits in hit lists.
inline SharedPtr<SceneMaterial> sceneMaterial(float const transparency) {
    SharedPtr<SceneMaterial> material = makeSharedPtr<SceneMaterial>();
    material->opacity.wideAlbedo = WideRGB(1.f - transparency);
    material->opaque = transparency <= 0.f;
    material->keepTransparentHit = transparency > 0.f;
    return material;
}

// A render session with the ray-tracing, direct-lighting and shading cores over a scene that the
// tests fill; "shading.primarySolver" is 0 (path tracing).
class ShadingSession {
public:
    ShadingSession()
        : session(&scene, &settings, nullptr, nullptr, ICore::AdditionalInfo(), &stats,
                  TestScheduler::instance().get()) {
        session.raytracingCore = &raytracing;
        session.directLightingCore = &lighting;
        session.environment = &lighting;
        session.shadingCore = &shading;
        setInt(SettingId::ShadingPrimarySolver, 0);
    }

    void setInt(SettingId const id, int const value) {
        settings.setProperty(id, Abstract::Settings::Property::makeInt(value));
    }
    void setFloat(SettingId const id, float const value) {
        settings.setProperty(id, Abstract::Settings::Property::makeFloat(value));
    }

    GeometryGroup& addGroup() { return *dynamic_cast<GeometryGroup*>(scene.addGeomGroup(scene.nextGroupId--)); }

    // A square of two triangles in the plane z = height, from -half to half in x and y, facing +z
    // (or -z). All squares of a group face the same way.
    static void addSquare(GeometryGroup& group, float const height, float const half = 1.f,
                          bool const facingDown = false) {
        std::int32_t const base = group.vertices.size();
        group.vertices.push(Pos(-half, -half, height));
        group.vertices.push(Pos(half, -half, height));
        group.vertices.push(Pos(half, half, height));
        group.vertices.push(Pos(-half, half, height));
        if (group.normals.size() == 0) {
            group.normals.push(Dir(0.f, 0.f, facingDown ? -1.f : 1.f));
        }
        IndexTriplet const first = facingDown ? IndexTriplet(base, base + 2, base + 1) : IndexTriplet(base, base + 1, base + 2);
        IndexTriplet const second = facingDown ? IndexTriplet(base, base + 3, base + 2) : IndexTriplet(base, base + 2, base + 3);
        for (IndexTriplet const& corners : {first, second}) {
            TriangleData data;
            data.materialId = 0;
            data.vertexIndices.staticValue() = corners;
            data.normalIndices.staticValue() = IndexTriplet(0, 0, 0);
            group.addPrimitive(data);
        }
    }

    SceneInstance& addInstance(GeometryGroup& group, SharedPtr<Abstract::Material> const& material) {
        nodes.push_back(std::make_unique<int>(0));
        auto& instance = *dynamic_cast<SceneInstance*>(
            group.addInstance(AnimatedType<AffineTm>(AffineTm::IDENTITY), nodes.back().get(), nullptr));
        IMaterialSet set;
        set.materials[0] = material;
        instance.addMaterial(set);
        return instance;
    }

    // Squares at the heights in one group with one material.
    SceneInstance& addPanes(std::vector<float> const& heights, SharedPtr<Abstract::Material> const& material) {
        GeometryGroup& group = addGroup();
        for (float const height : heights) {
            addSquare(group, height);
        }
        return addInstance(group, material);
    }

    // The frame set-up of the render core, with the own BVH.
    void frame() {
        setInt(SettingId::GeometryAccelerationStructure, 1);
        raytracing.onFrame(geometryFrameOf(session));
        shading.onFrame(SolverParts::of(session), settingsGiSolverChoice());
        lighting.onFrame(session, ShadingParts::of(&session));
        lighting.precompute();
    }

    // What the GI solvers and particle tracers read of this session: its settings, statistics,
    // cores and scene, and the camera, samplers and frame buffer it has once prepared. A solver
    // keeps a copy: take the parts after the frame set-up they must see.
    SolverParts solverParts() { return SolverParts::of(session); }

    // A camera ray from the point in the direction.
    ShadeContext cameraRay(Pos const& origin, Dir const& direction) {
        ShadeContext context(ShadingParts::of(&session), 0, &sampler);
        context.ray = LimitedRay(Ray(origin, direction), 0.f, std::numeric_limits<float>::infinity());
        context.rayType = RayType::DIRECT;
        return context;
    }

    // What a camera ray from the point along the direction returns.
    ShadeResult shade(Pos const& origin, Dir const& direction, bool const shadeFully = true) {
        ShadeContext context = cameraRay(origin, direction);
        ShadeResult result;
        EXPECT_TRUE(shading.sRay(shadeFully, context, result, nullptr));
        return result;
    }

    Scene scene;
    MapSettings settings;
    Stats stats;
    UniformSampler sampler;
    InternalInterface session;
    RaytracingCore raytracing;
    DirectLightingCore lighting;
    ShadingCore shading;
    std::vector<std::unique_ptr<int>> nodes;
};

// A session under a uniform white environment.
class WhiteWorld : public ShadingSession {
public:
    WhiteWorld() { scene.setBackground(ColorOrMap(Rgb(1.f))); }

    // The environment's radiance as the shading core sees it, looking up from below the origin.
    WideRGB environment() {
        ShadeContext context = cameraRay(Pos(0.1f, 0.2f, -5.f), Dir(0.f, 0.f, 1.f));
        return lighting.emittedFromEnviro(context, 0.f, true).color;
    }

    // The mean green beauty of camera rays from `origin` through a square of directions around
    // `axis` (z up or down) with the given spread.
    double meanBeauty(Pos const& origin, float const axis, float const spread, int const samples,
                      bool const shadeFully = true) {
        UniformSampler jitter(11);
        double sum = 0.;
        for (int i = 0; i < samples; ++i) {
            Vector2 offset;
            jitter.getR2(RandomId::Filter, 1, &offset);
            Dir const direction =
                normalize(Dir(spread * (2.f * offset.x - 1.f), spread * (2.f * offset.y - 1.f), axis));
            ShadeContext context = cameraRay(origin, direction);
            ShadeResult result;
            EXPECT_TRUE(shading.sRay(shadeFully, context, result, nullptr));
            sum += double(result.beauty().g);
        }
        return sum / samples;
    }
};

} // namespace Tessra::Testing

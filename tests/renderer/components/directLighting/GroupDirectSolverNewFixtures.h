#pragma once

#include "renderer/api/Settings.h"
#include "renderer/components/directLighting/GroupDirectSolverNew.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/core/Stats.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/materials/Material.h"
#include "tests/renderer/components/directLighting/SampleCall.h"
#include "tests/support/MapSettings.h"
#include "tests/support/PlainMaterial.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tessra::Testing {

// A light with the flux, bounds, culling plane and per-point bound it is given. Every sample is
// accepted: it lies at the light's centre, carries the light's id in the position's free lane and
// a pdf of 1, so that the written pdf is the solver's selection probability. The pairs it is given
// are recorded.
class TestLight : public Abstract::Light {
public:
    explicit TestLight(float const flux, Pos const& center = Pos(), float const halfSize = 0.5f)
        : flux(flux), box{center - Dir(halfSize, halfSize, 0.f), center + Dir(halfSize, halfSize, 0.f)} {}

    float getSceneFlux() const override { return flux; }
    Pos getCentroid() const override { return lerp(box.minimum, box.maximum, 0.5f); }
    float radianceEstimate(float, Pos, Dir) const override { return bound; }
    float radianceBound(float, Pos, Dir, ShadingPtType) const override { return bound; }
    ColorPdf emittedTo(float, Pos, Dir, Pos) const override { return ColorPdf(); }
    int getSamples(LightContext const& context, int const count) const override {
        for (int i = 0; i < count; ++i) {
            if (recording) {
                received.push_back(context.randoms[i]);
            }
            Pos position = getCentroid();
            position.w = float(id);
            context.outPositions[i] = position;
            context.outSamples[i].color = WideRGB(1.f, 1.f, 1.f);
            context.outSamples[i].pdf = 1.f;
            context.outFlags[i] = sampleFlags;
        }
        return count;
    }
    void emitPhoton(float, Vector2, Vector2, EmittedPhoton&) const override {}
    WideRGB photonStats(float, Ray const&, Dir, float&, float&) const override { return WideRGB(); }
    BoundingBox<Pos> getBoundingBox(float, BBoxType) const override { return box; }
    BoundingBox<Pos> getNormalBoundingBox(float, BBoxType) const override {
        return BoundingBox<Pos>{toPos(normal), toPos(normal)};
    }
    bool getCullingPlane(float, Pos& point, Dir& planeNormal) const override {
        if (!oneSided) {
            return false;
        }
        point = getCentroid();
        planeNormal = normal;
        return true;
    }
    bool isEnvironment() const override { return environment; }

    float flux;
    BoundingBox<Pos> box;
    Dir normal = Dir(0.f, 0.f, -1.f);
    bool oneSided = true;
    bool environment = false;
    // What radianceBound answers (read for lights that form a group of their own).
    float bound = 1.f;
    int id = 0;
    bool recording = true;
    mutable std::vector<Vector2> received;
};

// A render session without geometry (the scene box is that of the environment sphere), with the
// solver's settings, and the lights, instances and materials of a test scene.
class GroupSolverScene {
public:
    GroupSolverScene() : session(&scene, &settings, nullptr, nullptr, ICore::AdditionalInfo(), &stats, nullptr) {}

    void setFractions(float const local, float const global) {
        settings.setValue<SettingId::LightsSolverFracLocal>(local);
        settings.setValue<SettingId::LightsSolverFractGlobal>(global);
    }

    SceneInstance* addInstance(std::uint64_t const id) {
        instances.push_back(std::make_unique<SceneInstance>(nullptr, id, nullptr, nullptr));
        return instances.back().get();
    }

    Abstract::Material* addMaterial() {
        materials.push_back(std::make_unique<PlainMaterial>());
        return materials.back().get();
    }

    TestLight& addLight(float const flux, Pos const& center = Pos(), SceneInstance* const instance = nullptr,
                        Abstract::Material const* const material = nullptr) {
        lights.push_back(std::make_unique<TestLight>(flux, center));
        TestLight& light = *lights.back();
        light.instance = instance;
        light.material = material;
        light.id = int(lights.size()) - 1;
        return light;
    }

    void add(Abstract::Light& light) { extraLights.push_back(&light); }

    // The light list as the direct-lighting core hands it over: every light with its lightIndex.
    LightList lightList() {
        LightList list;
        int index = 0;
        auto const push = [&](Abstract::Light* const light) {
            light->lightIndex = index++;
            list.push(ObjEntry<Abstract::Light>{light, 0.f, 0.f});
        };
        for (auto const& light : lights) {
            push(light.get());
        }
        for (Abstract::Light* const light : extraLights) {
            push(light);
        }
        return list;
    }

    // A solver initialised with the scene's lights.
    std::unique_ptr<GroupDirectSolverNew> solver(bool* const accepted = nullptr) {
        auto result = std::make_unique<GroupDirectSolverNew>(&session);
        bool const ok = result->init(lightList());
        if (accepted) {
            *accepted = ok;
        }
        return result;
    }

    Scene scene;
    MapSettings settings;
    Stats stats;
    InternalInterface session;
    std::vector<std::unique_ptr<SceneInstance>> instances;
    std::vector<std::unique_ptr<Abstract::Material>> materials;
    std::vector<std::unique_ptr<TestLight>> lights;
    std::vector<Abstract::Light*> extraLights;
};

} // namespace Tessra::Testing

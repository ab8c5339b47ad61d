#pragma once

#include "renderer/api/Settings.h"
#include "renderer/directLighting/GroupDirectSolverNew.h"
#include "renderer/directLighting/DirectSolverParts.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/stats/Stats.h"
#include "tests/renderer/directLighting/SampleCall.h"
#include "tests/support/MapSettings.h"
#include "tests/support/PlainMaterial.h"
#include "tests/support/TestLight.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tessra::Testing {

// A flat square light of the group solver's tests: its box spans 2 halfSize in x and y around
// the centre; its estimate and bound are `bound` everywhere; it culls behind its normal and records
// the pairs it is given.
inline std::unique_ptr<TestLight> groupLight(float const flux, Pos const& center = Pos(), float const halfSize = 0.5f) {
    BoundingBox<Pos> const box{center - Dir(halfSize, halfSize, 0.f), center + Dir(halfSize, halfSize, 0.f)};
    auto light = std::make_unique<TestLight>(flux, lerp(box.minimum, box.maximum, 0.5f), box, Dir(0.f, 0.f, -1.f));
    light->recording = true;
    return light;
}

// What a solver takes of a frame without geometry (the scene box is that of the environment sphere):
// the solver's settings and a statistics sink; and the lights, instances and materials of a test scene.
class GroupSolverScene {
public:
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
        lights.push_back(groupLight(flux, center));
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
        auto result = std::make_unique<GroupDirectSolverNew>(parts);
        bool const ok = result->init(lightList());
        if (accepted) {
            *accepted = ok;
        }
        return result;
    }

    Scene scene;
    MapSettings settings;
    Stats stats;
    DirectSolverParts parts{settings, nullptr, &stats};
    std::vector<std::unique_ptr<SceneInstance>> instances;
    std::vector<std::unique_ptr<Abstract::Material>> materials;
    std::vector<std::unique_ptr<TestLight>> lights;
    std::vector<Abstract::Light*> extraLights;
};

} // namespace Tessra::Testing

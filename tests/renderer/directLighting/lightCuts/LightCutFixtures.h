#pragma once

#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/directLighting/ObjEntry.h"
#include "renderer/directLighting/DirectSolverParts.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/lights/Light.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/stats/Stats.h"
#include "tests/support/MapSettings.h"
#include "tests/support/PlainMaterial.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TestLight.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tessra::Testing {

// A light of the light-cut tests: a cube of 2 halfSize around the centre with the normal and
// culling plane it is given. Its estimate is its flux; its bound at a point falls off as
// flux / (1 + d^2) and is -1 behind a one-sided light.
inline std::unique_ptr<TestLight> cutLight(float const flux, Pos const& center, Dir const& normal,
                                           float const halfSize = 0.25f) {
    Dir const extent(halfSize, halfSize, halfSize);
    auto light = std::make_unique<TestLight>(flux, center, BoundingBox<Pos>{center - extent, center + extent}, normal);
    light->estimateAt = [](TestLight const& self, Pos const&) { return self.flux; };
    light->boundAt = [](TestLight const& self, Pos const& position) {
        Dir const d = position - self.center;
        if (self.oneSided && dot(d, self.normal) < 0.f) {
            return -1.f;
        }
        return self.flux / (1.f + dot(d, d));
    };
    return light;
}

// What a solver takes of a frame with a scene box from -10 to 10, and the lights of a test scene.
class CutScene {
public:
    CutScene() { raytracing.setSceneBox({Pos(-10.f, -10.f, -10.f), Pos(10.f, 10.f, 10.f)}); }

    void setInt(SettingId const id, int const value) {
        settings.setProperty(id, Abstract::Settings::Property::makeInt(value));
    }
    void setFloat(SettingId const id, float const value) {
        settings.setProperty(id, Abstract::Settings::Property::makeFloat(value));
    }

    SceneInstance* addInstance(std::uint64_t const id) {
        instances.push_back(std::make_unique<SceneInstance>(nullptr, id, nullptr, nullptr));
        return instances.back().get();
    }

    Abstract::Material* addMaterial() {
        materials.push_back(std::make_unique<PlainMaterial>());
        return materials.back().get();
    }

    TestLight& addLight(float const flux, Pos const& center, Dir const& normal = Dir(0.f, 0.f, -1.f),
                           SceneInstance* const instance = nullptr, Abstract::Material const* const material = nullptr) {
        lights.push_back(cutLight(flux, center, normal));
        TestLight& light = *lights.back();
        light.instance = instance;
        light.material = material;
        light.id = int(lights.size()) - 1;
        return light;
    }

    TestLight& addEnvironment(float const flux) {
        TestLight& light = addLight(flux, Pos());
        light.environment = true;
        light.oneSided = false;
        return light;
    }

    // The light list as the direct-lighting core hands it over, every light with its lightIndex.
    LightList lightList() {
        LightList list;
        for (auto const& light : lights) {
            light->lightIndex = list.size();
            list.push(ObjEntry<Abstract::Light>{light.get(), 0.f, 0.f});
        }
        return list;
    }

    Scene scene;
    MapSettings settings;
    Stats stats;
    RecordingLogger logger;
    RaytracingCore raytracing;
    DirectSolverParts parts{settings, &raytracing, &stats, &logger};
    std::vector<std::unique_ptr<SceneInstance>> instances;
    std::vector<std::unique_ptr<Abstract::Material>> materials;
    std::vector<std::unique_ptr<TestLight>> lights;
};

} // namespace Tessra::Testing

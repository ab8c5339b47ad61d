/*
 * Gives light-selection tests a small scene whose lights answer with values that can be worked out
 * by hand. A test sets properties and adds instances, materials and lights to a CutScene, then
 * passes its session and the result of lightList() to the code under test. The list holds raw
 * pointers to lights that the scene owns, so the scene must outlive it. The fields of a light are
 * public and read at each call, so a test may still change them on the reference that addLight
 * returns.
 */
#pragma once

#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/components/directLighting/ObjEntry.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/core/Stats.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/lights/Light.h"
#include "renderer/scene/materials/Material.h"
#include "tests/support/MapSettings.h"
#include "tests/support/PlainMaterial.h"
#include "tests/support/RecordingLogger.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tessra::Testing {

// A flat square light with the flux, place, normal and culling plane it is given. Its bound at a
// point falls off with the squared distance and is -1 behind a one-sided light. Every sample is
// accepted at the light's centre with a pdf of 1 and the light's id in the position's free lane,
// so that the written pdf is the solver's selection probability.
class CutTestLight : public Abstract::Light {
public:
    CutTestLight(float const flux, Pos const& center, Dir const& normal, float const halfSize = 0.25f)
        : flux(flux), center(center), normal(normal), halfSize(halfSize) {}

    float getSceneFlux() const override { return flux; }
    Pos getCentroid() const override { return center; }
    float radianceEstimate(float, Pos, Dir) const override { return flux; }
    // With a flux of 10, a point 2 units in front gets 10 / (1 + 4) = 2. The 1 in the divisor
    // keeps the bound finite at the centre, where it equals the flux. A point exactly in the
    // light's plane has a dot product of 0 and is not culled.
    float radianceBound(float, Pos const p, Dir, ShadingPtType) const override {
        Dir const d = p - center;
        if (oneSided && dot(d, normal) < 0.f) {
            return -1.f;
        }
        return flux / (1.f + dot(d, d));
    }
    ColorPdf emittedTo(float, Pos, Dir, Pos) const override { return ColorPdf(); }
    int getSamples(LightContext const& context, int const count) const override {
        // Counts calls rather than samples, so a request for eight samples adds 1. The output
        // arrays must have room for count entries.
        ++calls;
        for (int i = 0; i < count; ++i) {
            Pos position = center;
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
    BoundingBox<Pos> getBoundingBox(float, BBoxType) const override {
        // The box is a cube whatever the normal: a halfSize of 0.25 gives edges of 0.5.
        Dir const extent(halfSize, halfSize, halfSize);
        return {center - extent, center + extent};
    }
    // Both corners are the normal itself, so the box has no spread of directions.
    BoundingBox<Pos> getNormalBoundingBox(float, BBoxType) const override { return {toPos(normal), toPos(normal)}; }
    bool getCullingPlane(float, Pos& point, Dir& planeNormal) const override {
        // On false, point and planeNormal keep the caller's values.
        if (!oneSided || environment) {
            return false;
        }
        point = center;
        planeNormal = normal;
        return true;
    }
    bool isEnvironment() const override { return environment; }

    float flux;
    Pos center;
    Dir normal;
    float halfSize;
    bool oneSided = true;
    bool environment = false;
    int id = 0;
    mutable int calls = 0;
};

// A render session with a scene box from -10 to 10 and the lights of a test scene.
class CutScene {
public:
    // The session receives the addresses of members declared before it, which are therefore
    // constructed first and destroyed after it. Keep that declaration order.
    CutScene() : session(&scene, &settings, nullptr, &logger, ICore::AdditionalInfo(), &stats, nullptr) {
        raytracing.sceneBox = {Pos(-10.f, -10.f, -10.f), Pos(10.f, 10.f, 10.f)};
        session.raytracingCore = &raytracing;
    }

    void setInt(SettingId const id, int const value) {
        settings.setProperty(id, Abstract::Settings::Property::makeInt(value));
    }
    void setFloat(SettingId const id, float const value) {
        settings.setProperty(id, Abstract::Settings::Property::makeFloat(value));
    }

    SceneInstance* addInstance(std::uint64_t const id) {
        // The vector owns the instance through a pointer, so the returned address stays valid when
        // later additions make the vector grow.
        instances.push_back(std::make_unique<SceneInstance>(nullptr, id, nullptr, nullptr));
        return instances.back().get();
    }

    Abstract::Material* addMaterial() {
        materials.push_back(std::make_unique<PlainMaterial>());
        return materials.back().get();
    }

    CutTestLight& addLight(float const flux, Pos const& center, Dir const& normal = Dir(0.f, 0.f, -1.f),
                           SceneInstance* const instance = nullptr, Abstract::Material const* const material = nullptr) {
        lights.push_back(std::make_unique<CutTestLight>(flux, center, normal));
        CutTestLight& light = *lights.back();
        light.instance = instance;
        light.material = material;
        // Ids follow the order of addition from 0, which makes them equal to the lightIndex that
        // lightList() assigns.
        light.id = int(lights.size()) - 1;
        return light;
    }

    CutTestLight& addEnvironment(float const flux) {
        CutTestLight& light = addLight(flux, Pos());
        light.environment = true;
        // Without this, radianceBound would still return -1 for points behind the default normal.
        light.oneSided = false;
        return light;
    }

    // The light list as the direct-lighting core hands it over, every light with its lightIndex.
    LightList lightList() {
        LightList list;
        for (auto const& light : lights) {
            // Read before the push, the size is the position the light is about to take.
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
    InternalInterface session;
    std::vector<std::unique_ptr<SceneInstance>> instances;
    std::vector<std::unique_ptr<Abstract::Material>> materials;
    // Declared last and so destroyed first, while the instances and materials the lights point to
    // still exist.
    std::vector<std::unique_ptr<CutTestLight>> lights;
};

} // namespace Tessra::Testing

#include "renderer/directLighting/DirectLightingCore.h"

#include "renderer/api/Settings.h"
#include "renderer/directLighting/DirectLightingSolver.h"
#include "renderer/directLighting/DirectSolverChoice.h"
#include "renderer/scene/LightShader.h"
#include "renderer/directLighting/PortalGeometry.h"
#include "renderer/directLighting/lightCuts/HierarchicalDirectSolver.h"
#include "renderer/frame/FrameView.h"
#include "renderer/lights/LightFactory.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/geometry/primitives/Primitive.h"
#include "renderer/lights/EnviroLightChoice.h"
#include "renderer/lights/EnviroLights.h"
#include "renderer/materials/maps/RaySwitcherMap.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "renderer/stats/Stats.h"

#include <algorithm>
#include <utility>

namespace Tessra {

namespace {

// Whether the group is still in the scene and unchanged since the previous frame.
bool isUnchanged(Scene const& scene, GeometryGroup* const group) {
    return scene.geometryGroups.count(group) != 0 && !group->primitivesChanged && !group->materialsChanged &&
           !group->instancesChanged;
}

// Whether the material is turned into lights: its emission is sampled and not black.
bool isEmitting(Abstract::Material const& material) {
    NativeMtlData::Emission const& emission = material.emission;
    return !emission.disableSampling && (emission.color.map || emission.color.mono >= 1e-6f);
}

// The scene's groups in id order, so that lights are made and numbered alike in every run.
Stack<GeometryGroup*> groupsById(Scene const& scene) {
    Stack<GeometryGroup*> groups;
    for (GeometryGroup* const group : scene.geometryGroups) {
        groups.push(group);
    }
    std::sort(groups.begin(), groups.end(),
              [](GeometryGroup const* a, GeometryGroup const* b) { return a->id < b->id; });
    return groups;
}

// What a changed group's materials ask for.
struct GroupNeeds {
    bool emitters = false;
    bool portals = false;
};

// Forgets the light and portal slots of a changed group's primitives and the light tables of its
// instances (they are made again), and says whether any instance's material emits or is a portal.
GroupNeeds resetGroupLights(GeometryGroup& group) {
    for (Abstract::Primitive* const primitive : group.primitives) {
        primitive->emitterIndex = -1;
        primitive->lightSlot = -1;
    }
    GroupNeeds needs;
    for (SceneInstance* const instance : group.instances) {
        instance->instanceLights.clear();
        instance->instanceLightTable.clear();
        for (MaterialSet const& set : instance->materialSets) {
            if (Abstract::Material const* const material = set.get(RayType::BASE)) {
                needs.emitters = needs.emitters || isEmitting(*material);
                needs.portals = needs.portals || material->portal;
            }
        }
    }
    return needs;
}

// Grows an instance's light or portal table to `count` entries with nulls.
template <typename TableT>
void padWithNull(TableT& table, int const count) {
    while (table.size() < count) {
        table.push(nullptr);
    }
}

} // namespace

DirectLightingCore::DirectLightingCore() = default;

IFrameLights const& frameLights(FrameView const& frame) {
    return *frame.directLightingCore;
}

// The solver goes before the lights it points to.
DirectLightingCore::~DirectLightingCore() {
    solver = AutoPtr<Abstract::DirectLightingSolver>();
}

void DirectLightingCore::onFrame(FrameView* const session) {
    interface = session;
    readSettings();
    collectShaders();
    bool portalsChanged = dropChangedLights();
    portalsChanged = buildChangedGroups() || portalsChanged;
    buildEnviroLights(portalsChanged);
    createSolver();
}

void DirectLightingCore::precompute() {
    if (solver) {
        solver->precompute();
    }
}

void DirectLightingCore::readSettings() {
    Abstract::Settings const& settings = *interface->settings;
    maxRayDepth = settings.value<SettingId::ShadingMaxRayDepth>();

    std::fill(std::begin(enviroOverride), std::end(enviroOverride), false);
    if (auto const* const switcher = dynamic_cast<RaySwitcherMap const*>(interface->scene->background.map.get())) {
        for (RayType const type : {RayType::REFLECT, RayType::REFRACT, RayType::DIRECT}) {
            enviroOverride[int(type)] = switcher->overridden[int(type)];
        }
    }

    int const ratio = settings.value<SettingId::ShadingGiToAaRatio>();
    float const multiplier = settings.value<SettingId::LightsSamplesMult>();
    PropertyDescriptor const* const descriptor = PropertyDescriptor::get(SettingId::ShadingGiToAaRatio);
    int const maximum = descriptor && descriptor->maxValue.type == PropertyType::INT ? descriptor->maxValue.getInt()
                                                                                       : 1024;
    lightSamples = int(std::min(multiplier * float(ratio), float(maximum)));
}

void DirectLightingCore::collectShaders() {
    Scene const& scene = *interface->scene;
    lightShaders = Stack<LightShaderEntry>();
    for (Abstract::LightShader* const shader : scene.lightShaders) {
        lightShaders.push(LightShaderEntry{shader, ExcludedList(shader->excludedNodes)});
    }
    volumeShaders.clear();
    for (Abstract::VolumeShader* const shader : scene.volumeShaders) {
        volumeShaders.push(shader);
    }
}

bool DirectLightingCore::dropChangedLights() {
    Scene const& scene = *interface->scene;
    Stack<OwnedLight> kept;
    for (OwnedLight& entry : lights) {
        bool keep;
        if (!entry.group) {
            // Only the environment light can stay; the sun is made anew every frame.
            keep = entry.light.get() == enviroLight && !enviroLight->isSun;
        } else {
            keep = isUnchanged(scene, entry.group);
        }
        if (keep) {
            kept.push(std::move(entry));
        }
    }
    // The solver points to the lights that are about to go.
    solver = AutoPtr<Abstract::DirectLightingSolver>();
    sunLight = nullptr;
    lights.swap(kept);

    Stack<OwnedPortal> keptPortals;
    bool dropped = false;
    for (OwnedPortal& entry : portals) {
        if (isUnchanged(scene, entry.group)) {
            keptPortals.push(std::move(entry));
        } else {
            dropped = true;
        }
    }
    portals.swap(keptPortals);
    return dropped;
}

DirectLightingCore::PrimitiveLights DirectLightingCore::addPrimitiveLights(LightFactory const& factory,
                                                                           GeometryGroup* const group,
                                                                           Abstract::Primitive* const primitive,
                                                                           int const lightIndex,
                                                                           int const portalIndex) {
    PrimitiveLights made;
    for (SceneInstance* const instance : group->instances) {
        Abstract::Material const* const material = instance->getMaterial(primitive->getMaterialId(), RayType::BASE);
        if (!material) {
            continue;
        }
        if (primitive->canEmit() && isEmitting(*material)) {
            if (Abstract::Light* const light = factory.createLightNew(primitive, group, instance)) {
                primitive->emitterIndex = lightIndex;
                lights.push(OwnedLight{AutoPtr<Abstract::Light>(light), group});
                instance->instanceLights.push(light);
                made.light = true;
            }
        }
        if (material->portal) {
            if (AutoPtr<PortalTriangle> triangle = makePortalTriangle(*group, *primitive, *instance)) {
                primitive->lightSlot = portalIndex;
                instance->instanceLightTable.push(triangle.get());
                portals.push(OwnedPortal{std::move(triangle), group});
                made.portal = true;
            }
        }
    }
    return made;
}

bool DirectLightingCore::buildChangedGroups() {
    Scene const& scene = *interface->scene;
    bool const exporting = !interface->settings->value<SettingId::SystemSceneExportPath>().isEmpty();
    LightFactory const factory(interface);

    bool portalsMade = false;
    for (GeometryGroup* const group : groupsById(scene)) {
        if (groupsBuilt && isUnchanged(scene, group)) {
            continue;
        }
        GroupNeeds const needs = resetGroupLights(*group);
        // Groups with nothing that emits or is a portal make nothing; neither does any group while the
        // scene is exported.
        if ((!needs.emitters && !needs.portals) || exporting) {
            continue;
        }

        // Primitive by primitive: a primitive that made a light (or portal) for any instance takes
        // the group's next slot, and every instance's table grows to the slot count, so that one slot
        // number finds the primitive's light in every instance (null where its material made none).
        int lightCount = 0;
        int portalCount = 0;
        for (Abstract::Primitive* const primitive : group->primitives) {
            PrimitiveLights const made = addPrimitiveLights(factory, group, primitive, lightCount, portalCount);
            if (made.light) {
                ++lightCount;
                for (SceneInstance* const instance : group->instances) {
                    padWithNull(instance->instanceLights, lightCount);
                }
            }
            if (made.portal) {
                ++portalCount;
                portalsMade = true;
                for (SceneInstance* const instance : group->instances) {
                    padWithNull(instance->instanceLightTable, portalCount);
                }
            }
        }
    }
    groupsBuilt = true;
    return portalsMade;
}

void DirectLightingCore::buildEnviroLights(bool const portalsChanged) {
    Scene& scene = *interface->scene;
    // The environment light keeps pointers to the portal triangles: it is rebuilt whenever they
    // change, even when the scene did not mark the lighting as changed.
    if (scene.lightingDirty || portalsChanged || !enviroLight) {
        for (int i = 0; i < lights.size(); ++i) {
            if (lights[i].light.get() == enviroLight) {
                std::swap(lights[i], lights[lights.size() - 1]);
                lights[lights.size() - 1].light = AutoPtr<Abstract::Light>();
                lights.pop();
                break;
            }
        }
        enviroLight = nullptr;
        Stack<PortalTriangle*> triangles;
        for (OwnedPortal const& portal : portals) {
            triangles.push(portal.triangle.get());
        }
        AutoPtr<Abstract::EnviroLight> light = makeEnviroLight(
            interface, std::span<PortalTriangle* const>(triangles.data(), std::size_t(triangles.size())));
        enviroLight = light.get();
        lights.push(OwnedLight{std::move(light), nullptr});
        scene.lightingDirty = false;
    }

    Sun const& sun = scene.sun;
    if (sun.active && sun.separateLight) {
        AutoPtr<Abstract::EnviroLight> light;
        if (sun.textured) {
            light = makeAutoPtr<EnviroLight<TexturedSunSampler>>(interface);
        } else {
            light = makeAutoPtr<EnviroLight<SunSampler>>(interface);
        }
        light->excludedList = ExcludedList(sun.excludedNodes);
        sunLight = light.get();
        lights.push(OwnedLight{std::move(light), nullptr});
    }
}

void DirectLightingCore::buildLightList() {
    lightList.clear();
    double sum = 0.;
    for (int i = 0; i < lights.size(); ++i) {
        Abstract::Light* const light = lights[i].light.get();
        float const flux = light->getSceneFlux();
        lightList.push(ObjEntry<Abstract::Light>{light, flux, 0.f});
        light->lightIndex = i;
        sum += flux;
    }
    totalFlux = std::max(1e-6f, float(sum));
    float running = 0.f;
    for (ObjEntry<Abstract::Light>& entry : lightList) {
        entry.weight /= totalFlux;
        running += entry.weight;
        entry.cdf = running;
    }
}

void DirectLightingCore::createSolver() {
    solver = makeDirectSolver(interface);
    if (interface->stats) {
        interface->stats->setSceneStatistic(Statistic::AREA_LIGHTS, std::uint64_t(lights.size()));
        interface->stats->setSceneStatistic(Statistic::PORTALS, std::uint64_t(portals.size()));
    }
    buildLightList();
    if (!solver->init(lightList)) {
        solver = makeAutoPtr<HierarchicalDirectSolver>(interface);
        solver->init(lightList);
    }
}

} // namespace Tessra

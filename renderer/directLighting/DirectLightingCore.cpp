#include "renderer/directLighting/DirectLightingCore.h"

#include "renderer/api/Settings.h"
#include "renderer/directLighting/DirectLightingSolver.h"
#include "renderer/directLighting/DirectSolverChoice.h"
#include "renderer/directLighting/DirectSolverParts.h"
#include "renderer/scene/LightShader.h"
#include "renderer/directLighting/PortalGeometry.h"
#include "renderer/directLighting/lightCuts/HierarchicalDirectSolver.h"
#include "renderer/frame/FrameView.h"
#include "renderer/lights/LightFactory.h"
#include "renderer/raytracing/RaytracingCore.h"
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

// What the environment and sun lights read of the frame.
EnviroParts enviroParts(FrameView const& frame, ShadingParts const& shading) {
    BoundingBox<Pos> const sceneBox = frame.raytracingCore ? frame.raytracingCore->sceneBox() : BoundingBox<Pos>::empty();
    return EnviroParts{*frame.settings, *frame.scene, sceneBox, frame.scheduler, shading};
}

// What the textured area lights read of the frame.
TexturedLightParts texturedLightParts(FrameView const& frame, ShadingParts const& shading) {
    return TexturedLightParts{*frame.settings, frame.camera, frame.specialSampler, shading};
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

// The solver goes before the lights it points to.
DirectLightingCore::~DirectLightingCore() {
    mSolver = AutoPtr<Abstract::DirectLightingSolver>();
}

void DirectLightingCore::onFrame(FrameView const& frame, ShadingParts const& shading) {
    mScene = frame.scene;
    readSettings(*frame.settings);
    collectShaders();
    bool portalsChanged = dropChangedLights();
    portalsChanged = buildChangedGroups(frame, shading) || portalsChanged;
    buildEnviroLights(frame, shading, portalsChanged);
    createSolver(frame);
}

void DirectLightingCore::precompute() {
    if (mSolver) {
        mSolver->precompute();
    }
}

void DirectLightingCore::readSettings(Abstract::Settings const& settings) {
    mMaxRayDepth = settings.value<SettingId::ShadingMaxRayDepth>();

    std::fill(std::begin(mEnviroOverride), std::end(mEnviroOverride), false);
    if (auto const* const switcher = dynamic_cast<RaySwitcherMap const*>(mScene->background.map.get())) {
        for (RayType const type : {RayType::REFLECT, RayType::REFRACT, RayType::DIRECT}) {
            mEnviroOverride[int(type)] = switcher->overridden[int(type)];
        }
    }

    int const ratio = settings.value<SettingId::ShadingGiToAaRatio>();
    float const multiplier = settings.value<SettingId::LightsSamplesMult>();
    PropertyDescriptor const* const descriptor = PropertyDescriptor::get(SettingId::ShadingGiToAaRatio);
    int const maximum = descriptor && descriptor->maxValue.type == PropertyType::INT ? descriptor->maxValue.getInt()
                                                                                       : 1024;
    mLightSamples = int(std::min(multiplier * float(ratio), float(maximum)));
}

void DirectLightingCore::collectShaders() {
    Scene const& scene = *mScene;
    mLightShaders = Stack<LightShaderEntry>();
    for (Abstract::LightShader* const shader : scene.lightShaders) {
        mLightShaders.push(LightShaderEntry{shader, ExcludedList(shader->excludedNodes)});
    }
    mVolumeShaders.clear();
    for (Abstract::VolumeShader* const shader : scene.volumeShaders) {
        mVolumeShaders.push(shader);
    }
}

bool DirectLightingCore::dropChangedLights() {
    Scene const& scene = *mScene;
    Stack<OwnedLight> kept;
    for (OwnedLight& entry : mLights) {
        bool keep;
        if (!entry.group) {
            // Only the environment light can stay; the sun is made anew every frame.
            keep = entry.light.get() == mEnviroLight && !mEnviroLight->isSun;
        } else {
            keep = isUnchanged(scene, entry.group);
        }
        if (keep) {
            kept.push(std::move(entry));
        }
    }
    // The solver points to the lights that are about to go.
    mSolver = AutoPtr<Abstract::DirectLightingSolver>();
    mSunLight = nullptr;
    mLights.swap(kept);

    Stack<OwnedPortal> keptPortals;
    bool dropped = false;
    for (OwnedPortal& entry : mPortals) {
        if (isUnchanged(scene, entry.group)) {
            keptPortals.push(std::move(entry));
        } else {
            dropped = true;
        }
    }
    mPortals.swap(keptPortals);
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
                mLights.push(OwnedLight{AutoPtr<Abstract::Light>(light), group});
                instance->instanceLights.push(light);
                made.light = true;
            }
        }
        if (material->portal) {
            if (AutoPtr<PortalTriangle> triangle = makePortalTriangle(*group, *primitive, *instance)) {
                primitive->lightSlot = portalIndex;
                instance->instanceLightTable.push(triangle.get());
                mPortals.push(OwnedPortal{std::move(triangle), group});
                made.portal = true;
            }
        }
    }
    return made;
}

bool DirectLightingCore::buildChangedGroups(FrameView const& frame, ShadingParts const& shading) {
    Scene const& scene = *mScene;
    bool const exporting = !frame.settings->value<SettingId::SystemSceneExportPath>().isEmpty();
    LightFactory const factory(texturedLightParts(frame, shading));

    bool portalsMade = false;
    for (GeometryGroup* const group : groupsById(scene)) {
        if (mGroupsBuilt && isUnchanged(scene, group)) {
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
    mGroupsBuilt = true;
    return portalsMade;
}

void DirectLightingCore::buildEnviroLights(FrameView const& frame, ShadingParts const& shading,
                                           bool const portalsChanged) {
    Scene& scene = *mScene;
    EnviroParts const parts = enviroParts(frame, shading);
    // The environment light keeps pointers to the portal triangles: it is rebuilt whenever they
    // change, even when the scene did not mark the lighting as changed.
    if (scene.lightingDirty || portalsChanged || !mEnviroLight) {
        for (int i = 0; i < mLights.size(); ++i) {
            if (mLights[i].light.get() == mEnviroLight) {
                std::swap(mLights[i], mLights[mLights.size() - 1]);
                mLights[mLights.size() - 1].light = AutoPtr<Abstract::Light>();
                mLights.pop();
                break;
            }
        }
        mEnviroLight = nullptr;
        Stack<PortalTriangle*> triangles;
        for (OwnedPortal const& portal : mPortals) {
            triangles.push(portal.triangle.get());
        }
        AutoPtr<Abstract::EnviroLight> light = makeEnviroLight(
            parts, std::span<PortalTriangle* const>(triangles.data(), std::size_t(triangles.size())));
        mEnviroLight = light.get();
        mLights.push(OwnedLight{std::move(light), nullptr});
        scene.lightingDirty = false;
    }

    Sun const& sun = scene.sun;
    if (sun.active && sun.separateLight) {
        AutoPtr<Abstract::EnviroLight> light;
        if (sun.textured) {
            light = makeAutoPtr<EnviroLight<TexturedSunSampler>>(parts);
        } else {
            light = makeAutoPtr<EnviroLight<SunSampler>>(parts);
        }
        light->excludedList = ExcludedList(sun.excludedNodes);
        mSunLight = light.get();
        mLights.push(OwnedLight{std::move(light), nullptr});
    }
}

void DirectLightingCore::buildLightList() {
    mLightList.clear();
    double sum = 0.;
    for (int i = 0; i < mLights.size(); ++i) {
        Abstract::Light* const light = mLights[i].light.get();
        float const flux = light->getSceneFlux();
        mLightList.push(ObjEntry<Abstract::Light>{light, flux, 0.f});
        light->lightIndex = i;
        sum += flux;
    }
    mTotalFlux = std::max(1e-6f, float(sum));
    float running = 0.f;
    for (ObjEntry<Abstract::Light>& entry : mLightList) {
        entry.weight /= mTotalFlux;
        running += entry.weight;
        entry.cdf = running;
    }
}

void DirectLightingCore::createSolver(FrameView const& frame) {
    DirectSolverParts const parts{*frame.settings, frame.raytracingCore, frame.stats, frame.logger};
    mSolver = makeDirectSolver(parts);
    if (frame.stats) {
        frame.stats->setSceneStatistic(Statistic::AREA_LIGHTS, std::uint64_t(mLights.size()));
        frame.stats->setSceneStatistic(Statistic::PORTALS, std::uint64_t(mPortals.size()));
    }
    buildLightList();
    if (!mSolver->init(mLightList)) {
        mSolver = makeAutoPtr<HierarchicalDirectSolver>(parts);
        mSolver->init(mLightList);
    }
}

} // namespace Tessra

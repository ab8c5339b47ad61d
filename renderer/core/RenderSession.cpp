#include "renderer/core/RenderSession.h"

#include "base/common/Exception.h"
#include "base/common/ScopeGuard.h"
#include "base/string/ToStr.h"
#include "base/system/Resources.h"
#include "base/thread/Scheduler.h"
#include "renderer/api/BuildInfo.h"
#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/core/ComponentsFactory.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/core/RenderReport.h"
#include "renderer/denoising/Adaptivity.h"
#include "renderer/directLighting/DirectLightingCore.h"
#include "renderer/distributed/DistributedRender.h"
#include "renderer/export/ExportSource.h"
#include "renderer/export/ObjExporter.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/renderers/AbstractRenderer.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "renderer/shading/FrameClock.h"
#include "renderer/shading/ShadingCore.h"
#include "renderer/stats/Stats.h"

#include <cstdint>
#include <set>
#include <xmmintrin.h>

namespace Tessra {

namespace {

constexpr unsigned FLUSH_TO_ZERO = 0x8000;
constexpr unsigned DENORMALS_ARE_ZERO = 0x40;

void log(InternalInterface const& session, LogMessage::Type const type, String const& text) {
    session.logger->log(LogMessage(type, text));
}

void logStep(InternalInterface const& session, char const* const text) {
    log(session, LogMessage::Type::Debug, String(text));
}

// The setting's text without blanks and line breaks at either end.
String trimmedText(Abstract::Settings const& settings, SettingId const id) {
    String text = settings.property(id);
    text.trim();
    return text;
}

// Hands the distributed-rendering object the frame's limits for the slaves' results.
void prepareSlaves(InternalInterface const& session) {
    if (session.distributedRender) {
        Abstract::Settings const& settings = *session.settings;
        session.distributedRender->prepareFrame(settings.value<SettingId::SystemDrMaxDumpPixels>(),
                                                settings.getRenderRegion(),
                                                settings.value<SettingId::ProgressivePassLimit>());
    }
}

// A slave's frame renders from here: what the precomputations previsualised leaves its frame
// buffer, and its results go out from now on.
void beginSlaveRender(InternalInterface const& session) {
    if (session.distributedRender) {
        session.distributedRender->beginSlaveRender(*session.frameBuffer);
    }
}

// Ends the slaves' frame; with a cancelled render it does not wait for their final results.
void endSlavesFrame(InternalInterface const& session) {
    if (session.distributedRender) {
        bool const cancelled = session.runState.load(std::memory_order_relaxed) == RunState::CANCELLED;
        session.distributedRender->terminateSlaves(!cancelled);
    }
}

void configureScheduler(InternalInterface const& session) {
    Abstract::Settings const& settings = *session.settings;
    // The scheduler applies a level once, when it changes: so this warns once per change.
    if (!session.scheduler->setWorkerThreadsPriority(settings.value<SettingId::SystemThreadPriority>())) {
        log(session, LogMessage::Type::Warning,
            String("system.threadPriority: the system does not let this process raise its threads' priority as "
                   "asked; the render threads run at a lower priority"));
    }
    session.scheduler->setParallelWorkerThreadsCount(settings.getNumWorkerThreads());
}

// Sorts the geometry groups by what changed since the last frame, marks the lighting as changed
// when any did, and logs the census.
void takeChangeCensus(InternalInterface const& session) {
    Scene& scene = *session.scene;
    int unchanged = 0;
    int primitives = 0;
    int instances = 0;
    int materials = 0;
    for (GeometryGroup const* const group : scene.geometryGroups) {
        if (group->primitivesChanged || group->displacedTriangles.size() > 0) {
            ++primitives;
        } else if (group->instancesChanged) {
            ++instances;
        } else if (group->materialsChanged) {
            ++materials;
        } else {
            ++unchanged;
            continue;
        }
        scene.lightingDirty = true;
    }
    scene.lightingDirty = scene.lightingDirty || scene.geometryDirty;
    log(session, LogMessage::Type::Debug,
        String("REPORT: unchanged: ") + toStr(unchanged) + String(", Prim: ") + toStr(primitives) + String(", Inst: ") +
            toStr(instances) + String(", Mtl: ") + toStr(materials) + String(", Env: ") +
            String(scene.lightingDirty ? "1" : "0"));
}

// Stores the scene counts and clears the groups' change marks for the next frame.
void countScene(InternalInterface const& session) {
    Scene const& scene = *session.scene;
    Stats& stats = *session.stats;
    stats.setSceneStatistic(Statistic::GEOMETRY_GROUPS, scene.geometryGroups.size());
    stats.setSceneStatistic(Statistic::LIGHT_SHADERS, scene.lightShaders.size());
    std::uint64_t instanced = 0;
    std::uint64_t unique = 0;
    std::uint64_t instances = 0;
    for (GeometryGroup* const group : scene.geometryGroups) {
        group->primitivesChanged = false;
        group->instancesChanged = false;
        group->materialsChanged = false;
        std::uint64_t const groupPrimitives = std::uint64_t(group->numPrimitives());
        std::uint64_t const groupInstances = std::uint64_t(group->numInstances());
        instanced += groupPrimitives * groupInstances;
        unique += groupPrimitives;
        instances += groupInstances;
    }
    stats.setSceneStatistic(Statistic::PRIMITIVES_INSTANCED, instanced);
    stats.setSceneStatistic(Statistic::PRIMITIVES_UNIQUE, unique);
    stats.setSceneStatistic(Statistic::INSTANCES, instances);
}

// Every material that an instance's material set or the global medium uses, once each.
std::set<Abstract::Material*> uniqueMaterials(Scene const& scene) {
    std::set<Abstract::Material*> materials;
    for (GeometryGroup const* const group : scene.geometryGroups) {
        for (SceneInstance const* const instance : group->instances) {
            for (MaterialSet const& set : instance->materialSets) {
                for (SharedPtr<Abstract::Material> const& material : set.materials) {
                    if (material) {
                        materials.insert(material.get());
                    }
                }
            }
        }
    }
    if (scene.globalMedium) {
        materials.insert(scene.globalMedium.get());
    }
    return materials;
}

void prepareMaterials(InternalInterface const& session) {
    logStep(session, "TessraCore::renderFrame before unique materials");
    std::set<Abstract::Material*> const materials = uniqueMaterials(*session.scene);
    for (Abstract::Material* const material : materials) {
        material->onFrame(session.settings);
    }
    session.raytracingCore->onMaterialsReady();
    logStep(session, "TessraCore::renderFrame after unique materials");
    session.stats->setSceneStatistic(Statistic::MATERIALS, materials.size());
}

// The lights' and the GI solvers' precomputation. Its tracers know no time limit: their path counts
// bound them, and the frame's time limit counts from the start of the render. A stop or a cancel ends
// them, each loop polling the run state between its chunks; the frame then ends without a render.
void precomputeLighting(InternalInterface const& session) {
    session.directLightingCore->precompute();
    logStep(session, "TessraCore:RenderFrame: after directLight");
    session.shadingCore->precompute();
    logStep(session, "TessraCore::renderFrame: after GI precompute");
}

// Gives the renderer its adaptive-sampling estimator and the importance modifiers.
void attachAdaptivity(InternalInterface& session, Abstract::Renderer& renderer) {
    Abstract::Settings const& settings = *session.settings;
    bool const shading = settings.value<SettingId::ShadingEnable>();
    bool const adaptive = settings.value<SettingId::AdaptivityEnable>();
    bool const denoising = settings.value<SettingId::DenoiseFilterType>() != DenoisingMode::None;
    if (shading && (adaptive || denoising)) {
        SharedPtr<Abstract::Adaptivity> const estimator(
            ComponentsFactory::getAdaptivity(settings, session.scheduler, session.runState, session.logger));
        renderer.setAdaptivity(estimator);
        if (adaptive) {
            renderer.addImportanceModifier(estimator);
        }
    }
    if (session.multiregionModifier) {
        renderer.addImportanceModifier(session.multiregionModifier);
    }
    session.stats->setSceneStatistic(Statistic::NOISE_ESTIMATE, NO_NOISE_ESTIMATE);
    // Only the progressive engine samples by importance and stops at a noise target.
    if (settings.value<SettingId::ShadingRenderEngine>() != RenderEngineType::Progressive &&
        settings.value<SettingId::AdaptivityTargetError>() != 0.f) {
        log(session, LogMessage::Type::Notice,
            String("The render engine ignores the noise target \"adaptivity.targetError\": only the progressive "
                   "engine stops at it"));
    }
}

void render(InternalInterface const& session, Abstract::Renderer& renderer) {
    if (!renderer.fillsRenderElements() && session.frameBuffer->getNumElements() > 0) {
        log(session, LogMessage::Type::Warning,
            String("The render engine does not fill render elements: they stay black"));
    }
    FrameClock::TimePoint const start = FrameClock::now();
    renderer.render();
    log(session, LogMessage::Type::Debug,
        String("------Entire previous render::run took ") + toStr(std::int64_t(FrameClock::millisecondsSince(start))) +
            String("ms"));
}

// Filters the finished image into the frame buffer's denoised channel when the settings ask for
// it and enough passes were rendered.
void denoise(InternalInterface const& session, Abstract::Renderer const& renderer) {
    Abstract::Settings const& settings = *session.settings;
    bool const wanted = settings.value<SettingId::DenoiseFilterAfterEnd>() &&
                        session.runState.load(std::memory_order_relaxed) != RunState::CANCELLED &&
                        settings.value<SettingId::ShadingEnable>() &&
                        settings.value<SettingId::DenoiseFilterType>() != DenoisingMode::None && renderer.adaptivity();
    if (!wanted) {
        return;
    }
    if (!renderer.fillsRenderElements()) {
        log(session, LogMessage::Type::Warning,
            String("The render engine does not fill the denoiser's inputs: the image is not denoised"));
        return;
    }
    if (session.stats->getStatistic(Statistic::PASSES) <= 1) {
        session.logger->log(LogMessage(LogMessage::Type::Warning, LogMessage::ID_TOO_FEW_PASSES_FOR_DENOISER,
                                       String("You need to render at least 2 passes to use the denoiser."), String()));
        return;
    }
    session.stats->setRenderPhase(RenderPhase::DENOISING);
    float const sensitivity = settings.value<SettingId::DenoiseSensitivity>();
    Optional<NlmBitmap<Rgb>> const image = renderer.adaptivity()->filterImage(session.frameBuffer, sensitivity);
    if (image) {
        session.frameBuffer->setDenoised(*image, renderer.region);
    }
}

// Says once per frame how many samples the frame buffer brought into range: a light, emission or
// texture so extreme that the samples left the float range (or came near it) darkens or clips
// pixels, and the user should know which frame did.
void warnOfOutOfRangeSamples(InternalInterface const& session) {
    std::uint64_t const count = session.frameBuffer->film().takeOutOfRangeCount();
    if (count == 0) {
        return;
    }
    log(session, LogMessage::Type::Warning,
        toStr(count) + " samples of this frame were not a number, infinite or beyond " + toStr(MAX_SAMPLE_VALUE) +
            " in size and were kept within that range (not-a-number as 0); check the scene's lights, emission "
            "and textures for extreme values");
}

void writeReport(InternalInterface const& session) {
    String const path = trimmedText(*session.settings, SettingId::SystemSceneReportFile);
    if (!path.isEmpty()) {
        writeRenderReport(session, FilePath(path));
    }
}

} // namespace

AutoPtr<InternalInterface> beginRenderSession(Scene* const scene, Abstract::Settings* const settings,
                                              FrameBuffer* const frameBuffer, Abstract::Logger* const logger,
                                              ICore::AdditionalInfo const& info, Stats* const stats,
                                              Scheduler* const scheduler) {
    _mm_setcsr(_mm_getcsr() | FLUSH_TO_ZERO);
    _mm_setcsr(_mm_getcsr() | DENORMALS_ARE_ZERO);
    logger->log(LogMessage(LogMessage::Type::Notice, LogMessage::ID_SESSION_START, String(LogMessage::SESSION_START),
                           String()));
    logger->log(LogMessage(LogMessage::Type::Notice, String("Core build timestamp: ") + String(coreBuildTimestamp())));
    stats->setAdditionalInfo(info);
    return makeAutoPtr<InternalInterface>(scene, settings, frameBuffer, logger, info, stats, scheduler);
}

void renderSessionFrame(InternalInterface& session) {
    // Phase 0 closes the frame's times on every exit.
    ScopeGuard const enterNoPhase([&session] { session.stats->setRenderPhase(RenderPhase::NONE); });
    Abstract::Settings const& settings = *session.settings;

    configureScheduler(session);
    prepareSlaves(session);
    takeChangeCensus(session);

    logStep(session, "TessraCore::renderFrame before core->onFrame");
    session.onFrame();
    logStep(session, "TessraCore::renderFrame after core->onFrame");

    countScene(session);
    prepareMaterials(session);

    session.stats->setRenderPhase(RenderPhase::LIGHT_PRECOMPUTE);
    AutoPtr<Abstract::Renderer> const renderer = ComponentsFactory::getRenderer(session.parts());

    // An export writes the scene in place of precomputing, rendering and denoising the frame.
    String const exportPath = trimmedText(settings, SettingId::SystemSceneExportPath);
    if (!exportPath.isEmpty()) {
        exportScene(ExportSource{*session.settings, *session.scene, *session.logger, session.scheduler,
                                 session.runState, session.renderElements, session.frameBuffer},
                    exportPath);
    } else if (renderer->needsLighting() && session.runState.isRunning()) {
        precomputeLighting(session);
    }

    session.stats->setRenderPhase(RenderPhase::RENDERING);
    if (session.runState.isRunning() && exportPath.isEmpty()) {
        attachAdaptivity(session, *renderer);
        beginSlaveRender(session);
        render(session, *renderer);
        endSlavesFrame(session);
        denoise(session, *renderer);
    } else {
        // A frame stopped before its render, or exported, still ends the slaves' frame, or their threads would
        // run on into the next one.
        endSlavesFrame(session);
    }

    session.stats->setRenderPhase(RenderPhase::SAVING);
    warnOfOutOfRangeSamples(session);
    session.shadingCore->afterFrame();
    session.raytracingCore->afterFrame();
    writeReport(session);
    session.stats->setRenderPhase(RenderPhase::NONE);
    logStep(session, "TessraCore::exiting renderFrame");
}

void endRenderSession(InternalInterface& session) {
    session.scene->nextGroupId = Scene::AUTOMATIC_GROUP_IDS_START;
    session.stats->output(session.logger, *session.settings);
}

void checkPersistedSettings(Abstract::Settings const* const settings) {
    for (int k = 0; k < PropertyDescriptor::descriptorsCount(); ++k) {
        PropertyDescriptor const* const descriptor = PropertyDescriptor::getNth(k);
        if (!descriptor->flags.has(PropertyFlag::Persistent)) {
            continue;
        }
        try {
            settings->get(descriptor->id);
        } catch (Exception const&) {
            return;
        }
    }
}

} // namespace Tessra

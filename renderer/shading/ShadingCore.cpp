#include "renderer/shading/ShadingCore.h"

#include "base/color/ColorTransform.h"
#include "renderer/api/IStats.h"
#include "renderer/api/Settings.h"
#include "renderer/directLighting/DirectLightingCore.h"
#include "renderer/frame/FrameView.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/shading/LightShaderLighting.h"
#include "renderer/shadingContext/ShadeResult.h"
#include "renderer/shadingContext/TextureCache.h"
#include "renderer/stats/Stats.h"

#include <limits>

namespace Tessra {

namespace {

// Paths whose weight share falls below this are not continued.
constexpr float MIN_CONTINUATION_WEIGHT = 1e-9f;

bool isCancelled(FrameView const& session) noexcept {
    return session.runState.load() == RunState::CANCELLED;
}

void announcePhase(FrameView const& session, RenderPhase const phase) {
    if (session.stats) {
        session.stats->setRenderPhase(phase);
    }
}

} // namespace

float ShadingCore::giSplitFor(int const giToAaRatio) noexcept {
    float const x = 1.f / float(giToAaRatio);
    return x < 0.25f ? 2.f * x : 0.5f;
}

void ShadingCore::onFrame(FrameView* const session) {
    interface = session;
    Abstract::Settings const& settings = *session->settings;
    enviroDistance = settings.value<SettingId::LightsEnviroDistance>();
    raytracingCore = session->raytracingCore;
    directLightingCore = session->directLightingCore;
    pathTracer.init(session, settings.value<SettingId::LightsSamplingMode>());
    maxRayDepth = settings.value<SettingId::ShadingMaxRayDepth>();
    Float4 const exit = linRGB2linWideRGBMatrix.transformPoint(settings.value<SettingId::ShadingExitColor>());
    exitColor = WideRGB(exit[0], exit[1], exit[2]);
    giSplit = giSplitFor(settings.value<SettingId::ShadingGiToAaRatio>());

    // The previous frame's solvers go before the new ones are made.
    secondarySolver = SharedPtr<Abstract::GiSolver>();
    primarySolver = SharedPtr<Abstract::PrimaryGiSolver>();
    Abstract::GiSolverChoice const& choice = *session->giSolverChoice;
    primarySolver = choice.makePrimary(session);
    if (!primarySolver || primarySolver->needsSecondarySolver()) {
        secondarySolver = choice.makeSecondary(session);
    } else {
        secondarySolver = primarySolver;
    }
}

void ShadingCore::precompute() {
    if (!interface->runState.isRunning()) {
        return;
    }
    Abstract::GiSolver* const primary = primarySolver.get();
    if (secondarySolver && secondarySolver.get() != static_cast<Abstract::GiSolver*>(primary)) {
        announcePhase(*interface, RenderPhase::SECONDARY_GI);
        secondarySolver->precompute();
        if (!interface->runState.isRunning()) {
            return;
        }
    }
    if (primary) {
        announcePhase(*interface, RenderPhase::PRIMARY_GI);
        primary->precompute();
    }
}

void ShadingCore::afterFrame() {
    if (isCancelled(*interface)) {
        return;
    }
    Abstract::GiSolver* const primary = primarySolver.get();
    if (secondarySolver && secondarySolver.get() != primary) {
        secondarySolver->afterFrame();
    }
    if (primary && !isCancelled(*interface)) {
        primary->afterFrame();
    }
}

void ShadingCore::sContext(ShadeContext& context, ShadeResult& result) const {
    Abstract::Material* const material = context.material;
    if (!material) {
        return;
    }
    Abstract::Bsdf const* const bsdf = material->bsdf.get();
    if (bsdf && !context.bsdf.metricsValid) {
        TextureCache cache;
        bsdf->getMetrics(context, cache);
        context.bsdf.geometryNormal = context.getGeometryNormal();
        context.bsdf.shadingNormal = context.getShadingNormal();
        context.bsdf.metricsValid = true;
    }
    result.customShading = result.customShading + material->customShade(context);

    if (bsdf && !bsdf->skipsLighting) {
        bool gathered = false;
        if (!context.flags.has(ContextFlag::SKIP_GI_CACHES) &&
            material->shadowCatcherMode == ShadowCatcherMode::Ordinary) {
            Abstract::GiSolver* const solver =
                giSplit > context.weight ? secondarySolver.get() : static_cast<Abstract::GiSolver*>(primarySolver.get());
            gathered = solver && solver->getGi(context, result);
        }
        if (!gathered) {
            pathtrace(Flags<TraceBsdfComponent>(TraceBsdfComponent::DELTA).set(TraceBsdfComponent::SCATTER), true,
                      context, result);
            if (directLightingCore) {
                addLightShaderLighting(*directLightingCore, context, result);
            }
        }
    }

    switch (material->alphaMode) {
    case AlphaInteraction::Transparent:
        result.transparency = 1.f;
        break;
    case AlphaInteraction::Solid:
        result.transparency = 0.f;
        break;
    default:
        break;
    }
}

void ShadingCore::pathtrace(Flags<TraceBsdfComponent> const components, bool const shadeFully,
                            ShadeContext const& context, ShadeResult& result) const {
    ShadeContext child(context.parts, context.threadId, context.sampler);
    child.rayDepth = context.rayDepth + 1;
    child.parent = &context;
    child.time = context.time;
    child.flags = context.flags;
    Pos const position = context.hit.position();
    child.ray = LimitedRay(Ray(Pos(position.x, position.y, position.z), Dir(0.f, 0.f, 1.f)), 0.f,
                           std::numeric_limits<float>::infinity());
    float const weight = context.weight;
    if (components.has(TraceBsdfComponent::DELTA) && context.bsdf.deltaMax * weight > MIN_CONTINUATION_WEIGHT) {
        pathTracer.PATHTRACE_delta(shadeFully, child, result);
    }
    if (components.has(TraceBsdfComponent::SCATTER) && context.bsdf.scatterMax * weight > MIN_CONTINUATION_WEIGHT) {
        pathTracer.PATHTRACE_scatter(shadeFully, child, result);
    }
}

} // namespace Tessra

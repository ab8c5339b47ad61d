/*
 * Manages the frame's pair of GI solvers and shades hit contexts with them. onFrame must come
 * first, since the other steps read the parts, split and solvers it stores; precompute then
 * prepares the solvers before shading, and afterFrame closes them. sContext asks one solver for
 * indirect light and falls back to pathtrace, which builds a child context and hands it to the
 * path tracer kernel. Both are const, so the stored state stays fixed while workers shade.
 */
#include "renderer/shading/ShadingCore.h"

#include "base/color/ColorTransform.h"
#include "renderer/api/IStats.h"
#include "renderer/api/Settings.h"
#include "renderer/directLighting/DirectLightingCore.h"
#include "renderer/frame/RunState.h"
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

// A frame that was stopped but not cancelled gives false here, unlike a test of isRunning.
bool isCancelled(SolverParts const& parts) noexcept {
    return parts.runState->load() == RunState::CANCELLED;
}

void announcePhase(SolverParts const& parts, RenderPhase const phase) {
    if (parts.stats) {
        parts.stats->setRenderPhase(phase);
    }
}

} // namespace

// The split grows as the ratio shrinks, up to the cap: ratio 16 gives 0.0625, below 0.25, so
// 0.125; ratio 4 gives exactly 0.25 and takes the 0.5 branch.
float ShadingCore::giSplitFor(int const giToAaRatio) noexcept {
    float const x = 1.f / float(giToAaRatio);
    return x < 0.25f ? 2.f * x : 0.5f;
}

void ShadingCore::onFrame(SolverParts const& parts, Abstract::GiSolverChoice const& choice) {
    // Step 1: the parts of the frame, kept for the solvers and the frame's shading.
    mParts = parts;
    Abstract::Settings const& settings = *mParts.settings;
    mEnviroDistance = settings.value<SettingId::LightsEnviroDistance>();
    mPathTracer.init(mParts, settings.value<SettingId::LightsSamplingMode>());
    mMaxRayDepth = settings.value<SettingId::ShadingMaxRayDepth>();
    Float4 const exit = linRGB2linWideRGBMatrix.transformPoint(settings.value<SettingId::ShadingExitColor>());
    mExitColor = WideRGB(exit[0], exit[1], exit[2]);
    mGiSplit = giSplitFor(settings.value<SettingId::ShadingGiToAaRatio>());

    // Step 2: the previous frame's solvers go before the new ones are made.
    releaseSolvers();
    mPrimarySolver = choice.makePrimary(mParts);
    // A primary that needs no secondary fills both slots, so paths below the split still find a
    // solver. Without a primary, the secondary is still made.
    if (!mPrimarySolver || mPrimarySolver->needsSecondarySolver()) {
        mSecondarySolver = choice.makeSecondary(mParts);
    } else {
        mSecondarySolver = mPrimarySolver;
    }
}

void ShadingCore::installSolvers(SharedPtr<Abstract::PrimaryGiSolver> const& primary,
                                 SharedPtr<Abstract::GiSolver> const& secondary) {
    releaseSolvers();
    mPrimarySolver = primary;
    mSecondarySolver = secondary;
}

// In the reverse order of their making.
void ShadingCore::releaseSolvers() {
    // When both slots share one solver, this only drops a reference; the primary's release below
    // drops the other.
    mSecondarySolver = SharedPtr<Abstract::GiSolver>();
    mPrimarySolver = SharedPtr<Abstract::PrimaryGiSolver>();
}

void ShadingCore::precompute() {
    if (!mParts.runState->isRunning()) {
        return;
    }
    Abstract::GiSolver* const primary = mPrimarySolver.get();
    // Both pointers are compared as GiSolver, so a solver that fills both slots is precomputed
    // once, in the primary phase.
    if (mSecondarySolver && mSecondarySolver.get() != static_cast<Abstract::GiSolver*>(primary)) {
        announcePhase(mParts, RenderPhase::SECONDARY_GI);
        mSecondarySolver->precompute();
        // The run may have ended during the secondary's precomputation; the primary then does not
        // start.
        if (!mParts.runState->isRunning()) {
            return;
        }
    }
    if (primary) {
        announcePhase(mParts, RenderPhase::PRIMARY_GI);
        primary->precompute();
    }
}

// A frame stopped by its time limit still gets this step, because only a cancel blocks it. The
// cancel is tested again before the primary, as it can arrive while the secondary finishes.
void ShadingCore::afterFrame() {
    if (isCancelled(mParts)) {
        return;
    }
    Abstract::GiSolver* const primary = mPrimarySolver.get();
    if (mSecondarySolver && mSecondarySolver.get() != primary) {
        mSecondarySolver->afterFrame();
    }
    if (primary && !isCancelled(mParts)) {
        primary->afterFrame();
    }
}

void ShadingCore::sContext(ShadeContext& context, ShadeResult& result) const {
    Abstract::Material* const material = context.material;
    if (!material) {
        return;
    }
    Abstract::Bsdf const* const bsdf = material->bsdf.get();
    // Metrics come before all shading below, because pathtrace reads deltaMax and scatterMax from
    // context.bsdf. The flag keeps a context that is shaded again from computing them twice.
    if (bsdf && !context.bsdf.metricsValid) {
        TextureCache cache;
        bsdf->getMetrics(context, cache);
        context.bsdf.geometryNormal = context.getGeometryNormal();
        context.bsdf.shadingNormal = context.getShadingNormal();
        context.bsdf.metricsValid = true;
    }
    // Added to what the result already holds, and evaluated even for a material without a BSDF.
    result.customShading = result.customShading + material->customShade(context);

    if (bsdf && !bsdf->skipsLighting) {
        bool gathered = false;
        if (!context.flags.has(ContextFlag::SKIP_GI_CACHES) &&
            material->shadowCatcherMode == ShadowCatcherMode::Ordinary) {
            // The comparison is strict: with a split of 0.125, a weight of 0.1 takes the secondary
            // solver and a weight of exactly 0.125 the primary.
            Abstract::GiSolver* const solver = mGiSplit > context.weight
                                                   ? mSecondarySolver.get()
                                                   : static_cast<Abstract::GiSolver*>(mPrimarySolver.get());
            // A null solver or a false return leads to path tracing; true skips both that and the
            // light shader lighting below.
            gathered = solver && solver->getGi(context, result);
        }
        if (!gathered) {
            pathtrace(Flags<TraceBsdfComponent>(TraceBsdfComponent::DELTA).set(TraceBsdfComponent::SCATTER), true,
                      context, result);
            if (mParts.directLighting) {
                addLightShaderLighting(*mParts.directLighting, context, result);
            }
        }
    }

    // Runs last so that the material's mode overrides any transparency written above; other modes
    // keep that value.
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
    // The child points back to the caller's context, which must outlive it; both kernel calls
    // finish before this function returns.
    ShadeContext child(context.parts, context.threadId, context.sampler);
    child.rayDepth = context.rayDepth + 1;
    child.parent = &context;
    child.time = context.time;
    child.flags = context.flags;
    Pos const position = context.hit.position();
    child.ray = LimitedRay(Ray(Pos(position.x, position.y, position.z), Dir(0.f, 0.f, 1.f)), 0.f,
                           std::numeric_limits<float>::infinity());
    float const weight = context.weight;
    // The largest lobe value times the path weight bounds the contribution: 0.5 * 0.01 = 0.005
    // continues, while 1e-4 * 1e-6 = 1e-10 is dropped. Each lobe kind is tested separately, so one
    // may continue without the other.
    if (components.has(TraceBsdfComponent::DELTA) && context.bsdf.deltaMax * weight > MIN_CONTINUATION_WEIGHT) {
        mPathTracer.PATHTRACE_delta(shadeFully, child, result);
    }
    if (components.has(TraceBsdfComponent::SCATTER) && context.bsdf.scatterMax * weight > MIN_CONTINUATION_WEIGHT) {
        mPathTracer.PATHTRACE_scatter(shadeFully, child, result);
    }
}

} // namespace Tessra

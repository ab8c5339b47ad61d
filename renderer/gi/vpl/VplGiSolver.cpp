#include "renderer/gi/vpl/VplGiSolver.h"

#include "renderer/api/Settings.h"
#include "renderer/randomSamplers/RandomSampler.h"
#include "renderer/randomSamplers/Xorshift64StarRng.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/scene/materialModel/Bsdf.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/shading/LightShaderLighting.h"
#include "renderer/shading/ParticleTracer.h"
#include "renderer/shading/ShadingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/shadingContext/ShadeResult.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tessra {

namespace {

// A clamping below this is none at all.
constexpr float MIN_CLAMPING = 0.000001f;
// A progressive run traces this many light paths per VPL of the batch, at least MIN_RUN_PATHS.
constexpr int PATHS_PER_BATCH_VPL = 100;
constexpr int MIN_RUN_PATHS = 10000;
constexpr float THIRD = 1.f / 3.f;

} // namespace

VplGiSolver::VplGiSolver(SolverParts const& parts, bool const progressive)
    : mParts(parts),
      mEmittedCount(parts.settings->value<SettingId::GiVplEmittedCount>()),
      mUsedCount(parts.settings->value<SettingId::GiVplUsedCount>()),
      mClamping(parts.settings->value<SettingId::GiVplClamping>()),
      mProgressiveBatch(parts.settings->value<SettingId::GiVplProgressiveBatch>()),
      mProgressive(progressive) {
    if (mClamping < MIN_CLAMPING) {
        mClamping = std::numeric_limits<float>::infinity();
    }
    if (mProgressive) {
        mEmittedCount = std::max(PATHS_PER_BATCH_VPL * mProgressiveBatch, MIN_RUN_PATHS);
    }
}

std::int64_t VplGiSolver::traceRun() {
    ParticleTracerConfig tracing =
        ParticleTracerConfig::lightPaths(mParts.settings->value<SettingId::ShadingMaxRayDepth>(), mEmittedCount);
    tracing.reportProgress = !mProgressive;

    mPathsStarted.store(0);
    ParticleTracer<VplGiSolver, VplHandler> tracer(mParts, this, tracing);
    mFill.run(*mParts.randomSampler, [&] {
        tracer.trace();
        // The pieces in path order, their lobes renumbered into the solver's lobe array.
        for (VplPiece& piece : mFill.takeInPathOrder()) {
            std::int32_t const lobeOffset = std::int32_t(mLobes.size());
            mLobes.insert(mLobes.end(), piece.lobes.begin(), piece.lobes.end());
            for (Vpl& vpl : piece.vpls) {
                vpl.firstLobe += lobeOffset;
            }
            mVpls.insert(mVpls.end(), piece.vpls.begin(), piece.vpls.end());
        }
    });
    return mPathsStarted.load();
}

void VplGiSolver::shuffle() {
    AutoPtr<Abstract::PixelSampler> const sampler = mParts.randomSampler->getSpecialSampler();
    float u = 0.f;
    sampler->getR1(RandomId::Other, 1, &u);
    Xorshift64StarRng generator(std::uint32_t(u * 4294967040.f) + 1u);
    std::size_t const count = mVpls.size();
    for (std::size_t k = 0; k + 1 < count; ++k) {
        std::size_t const j = std::size_t(generator.next() % std::uint64_t(count - k));
        if (j != 0) {
            std::swap(mVpls[k], mVpls[k + j]);
        }
    }
}

void VplGiSolver::precompute() {
    // Step 1: a fresh set.
    mVpls.clear();
    mLobes.clear();
    mVplScale = 0.f;
    mPathsTraced = 0;
    auto const lit = [this] { return lightPathsCarryPower(*mParts.lights); };
    // Step 2: nothing to trace without light.
    if (!lit()) {
        return;
    }
    if (!mProgressive) {
        // Step 3: one run.
        mPathsTraced = traceRun();
        mVplScale = mPathsTraced > 0 ? float(double(mVpls.size()) / double(mPathsTraced)) : 0.f;
        return;
    }
    // Step 4: runs until the batch can be drawn from a full run's worth of VPLs. A run that adds
    // no VPL (the frame stopped, or no path reaches a rough surface) ends the repetition.
    while (std::int64_t(mVpls.size()) < mEmittedCount && lit() && mParts.runState->isRunning()) {
        std::size_t const before = mVpls.size();
        mPathsTraced += traceRun();
        if (mVpls.size() == before) {
            break;
        }
    }
    if (mVpls.size() >= 2) {
        shuffle();
    }
    mVplScale = mPathsTraced > 0 ? float(double(mVpls.size()) / double(mPathsTraced)) : 0.f;
    if (int(mVpls.size()) > mProgressiveBatch) {
        mVpls.resize(std::size_t(mProgressiveBatch));
    }
}

WideRGB VplGiSolver::renderVpl(int const index, ShadeContext const& context) const {
    Vpl const& vpl = mVpls[std::size_t(index)];
    Abstract::Bsdf const* const bsdf = context.material ? context.material->bsdf.get() : nullptr;
    if (!bsdf) {
        return WideRGB(0.f);
    }
    // Step 1: the direction from the VPL to the point.
    Dir const offset = context.getPosition() - vpl.position;
    float const distance = length(offset);
    if (!(distance > 0.f) || !std::isfinite(distance)) {
        return WideRGB(0.f);
    }
    Dir const toPoint = offset / distance;
    Dir const toVpl = -toPoint;

    // Steps 2 and 3: both BSDFs with their cosines.
    BsdfContext state;
    vpl.restoreState(mLobes.data(), state);
    BsdfComponents value;
    float density = 0.f;
    vpl.bsdf->transportedCos(state, vpl.incoming, Iterator<Dir const>(&toPoint), 1, Iterator<BsdfComponents>(&value),
                             Iterator<float>(&density));
    WideRGB const sent = value.sum();
    bsdf->transportedCos(context.bsdf, -context.ray.direction, Iterator<Dir const>(&toVpl), 1,
                         Iterator<BsdfComponents>(&value), Iterator<float>(&density));
    WideRGB const received = value.sum();

    // Steps 4 and 5: the geometry term, then visibility.
    WideRGB const transfer = sent * received / (distance * distance);
    if (!(std::max({transfer.r, transfer.g, transfer.b}) > 0.f)) {
        return WideRGB(0.f);
    }
    float pdfSum = 0.f;
    WideRGB contribution =
        transfer * vpl.power *
        mParts.shading.raytracingCore->shadowTransmission(&context, toVpl, RayType::BASE, distance, pdfSum);

    // Step 6: no VPL adds more than the clamping on average.
    float const mean = (contribution.r + contribution.g + contribution.b) * THIRD;
    if (mean > mClamping) {
        contribution = contribution * (mClamping / mean);
    }
    return contribution;
}

int VplGiSolver::gatherCount(float const pathWeight) const noexcept {
    return std::max(1, int(float(mUsedCount) * pathWeight));
}

bool VplGiSolver::getGi(ShadeContext const& context, ShadeResult& result) {
    ShadingCore const& shading = *mParts.shading.shadingCore;
    // Step 1: the light shaders, as the shading core applies them.
    if (mParts.directLighting) {
        addLightShaderLighting(*mParts.directLighting, context, result);
    }
    // Steps 2 to 4: mirror-like continuations, then direct light through the rough lobes.
    shading.pathtrace(Flags<TraceBsdfComponent>(TraceBsdfComponent::DELTA), true, context, result);
    if (!(context.bsdf.roughAlbedo >= VPL_MIN_ROUGH_ALBEDO)) {
        return true;
    }
    shading.pathtrace(Flags<TraceBsdfComponent>(TraceBsdfComponent::SCATTER), false, context, result);
    int const count = int(mVpls.size());
    if (count == 0) {
        return true;
    }

    // Steps 5 to 7: the VPLs' light.
    WideRGB sum(0.f);
    float scale = 0.f;
    if (mProgressive) {
        for (int i = 0; i < count; ++i) {
            sum = sum + renderVpl(i, context);
        }
        scale = mVplScale / float(count);
    } else {
        int const draws = gatherCount(context.weight);
        for (int i = 0; i < draws; ++i) {
            float u = 0.f;
            context.sampler->getR1(RandomId::Other, 1, &u);
            int const index = std::min(int(u * float(count)), count - 1);
            sum = sum + renderVpl(index, context);
        }
        scale = mVplScale / float(draws);
    }
    // Step 8.
    result.indirect[ShadeResult::DIFFUSE] = result.indirect[ShadeResult::DIFFUSE] + sum * scale;
    return true;
}

} // namespace Tessra

#include "renderer/gi/photonMap/PhotonMapGiSolver.h"

#include "renderer/api/Settings.h"
#include "renderer/cameras/Camera.h"
#include "renderer/directLighting/IFrameLights.h"
#include "renderer/gi/photonMap/PhotonKernels.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/materialModel/Bsdf.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/shading/LightShaderLighting.h"
#include "renderer/shading/ShadingCore.h"
#include "renderer/shadingContext/ShadeResult.h"

#include <algorithm>
#include <cmath>
#include <xmmintrin.h>

namespace Tessra {

namespace {

// Photons arriving this close to grazing are skipped: their cosine would divide by almost zero.
constexpr float MIN_COSINE = 1e-6f;
// The share of the total power that the fixed radius's disc is meant to hold.
constexpr float RADIUS_POWER_SHARE = 0.02f;
// The pixel footprint of the progressive radius is measured with this fallback factor.
constexpr float FOOTPRINT_FALLBACK = 3.f;
constexpr std::uint64_t BASE_BYTES = 448;
constexpr std::uint64_t POINT_BYTES = 32;
constexpr std::uint64_t NODE_BYTES = 8;
constexpr std::uint64_t PHOTON_BYTES = 64;

// The square root as the reciprocal of the fast reciprocal square root.
float approximateSqrt(float const value) noexcept {
    return 1.f / _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(value)));
}

BsdfComponents scaled(BsdfComponents const& value, WideRGB const& factor) noexcept {
    return {value.diffuse * factor, value.translucency * factor, value.reflect * factor, value.refract * factor};
}

void add(BsdfComponents& sum, BsdfComponents const& value) noexcept {
    sum.diffuse = sum.diffuse + value.diffuse;
    sum.translucency = sum.translucency + value.translucency;
    sum.reflect = sum.reflect + value.reflect;
    sum.refract = sum.refract + value.refract;
}

// The arrays of one thread's estimates: the photons found, their directions and BSDF values. Kept
// per thread because, as locals, their default-initialised elements would clear about 90 KB of
// stack on every estimate. An estimate calls nothing that estimates again, so one set per thread
// serves.
struct GatherScratch {
    KdQueryResult hits[PhotonMapGiSolver::MAX_LOOKUP];
    Dir directions[PhotonMapGiSolver::MAX_LOOKUP];
    BsdfComponents values[PhotonMapGiSolver::MAX_LOOKUP];
    float densities[PhotonMapGiSolver::MAX_LOOKUP];
};

GatherScratch& gatherScratch() {
    thread_local GatherScratch scratch;
    return scratch;
}

} // namespace

PhotonMapGiSolver::PhotonMapGiSolver(SolverParts const& parts)
    : PhotonMapGiSolver(parts, PhotonMapConfig::fromSettings(*parts.settings)) {}

PhotonMapGiSolver::PhotonMapGiSolver(SolverParts const& parts, PhotonMapConfig const& config)
    : mParts(parts), mConfig(config), mPhotonMap(parts) {}

void PhotonMapGiSolver::precompute() {
    mPhotonMap.build(mConfig);
    if (mConfig.progressive) {
        if (mPassCount == 0) {
            mRadius = mConfig.initialRadius;
            mPassCount = 1;
        } else {
            mRadius = mRadius * std::sqrt((float(mPassCount) + mConfig.alpha) / (float(mPassCount) + 1.f));
            ++mPassCount;
        }
    } else {
        // The disc that holds lookupCount photons when they carry 2% of the power per unit area. A
        // run without a path count (until the frame stops) counts the paths it started.
        float const power = mParts.lights->lightFlux();
        float const paths = mConfig.emitted != 0 ? float(std::uint32_t(mConfig.emitted))
                                                 : float(std::max<std::int64_t>(1, mPhotonMap.pathsStarted()));
        mRadius = std::sqrt(float(mConfig.lookupCount) * power / paths / RADIUS_POWER_SHARE);
    }
    if (mConfig.showPrevisualizations) {
        mPhotonMap.splats().clearRenderRegion(*mParts.settings);
    }
}

BsdfComponents PhotonMapGiSolver::photonEstimate(ShadeContext const& context) const {
    BsdfComponents sum;
    Pos const x = context.getPosition();
    Dir const normal = context.getShadingNormal();

    // Step 1: the gathering radius.
    float r = mRadius;
    if (mConfig.progressive) {
        r *= mParts.shading.camera->pixelToWorldRatio(context.time, x, &normal, FOOTPRINT_FALLBACK);
    }

    // Step 2: the nearest photons; with a full set the radius shrinks to the farthest of them.
    int const lookup = std::clamp(mConfig.lookupCount, 1, MAX_LOOKUP);
    GatherScratch& scratch = gatherScratch();
    KdQueryResult* const hits = scratch.hits;
    int const found = mPhotonMap.tree().rangeQuery(x, r, hits, lookup, 0);
    if (found == lookup) {
        r = std::min(r, std::sqrt(hits[0].distanceSquared));
    }
    Abstract::Material const* const material = context.material;
    Abstract::Bsdf const* const bsdf = material ? material->bsdf.get() : nullptr;
    std::int64_t const paths = mPhotonMap.pathsStarted();
    if (found == 0 || !bsdf || !context.bsdf.metricsValid || !(context.bsdf.scatterMean > PHOTON_MIN_ALBEDO) ||
        paths <= 0 || !(r > 0.f)) {
        return sum;
    }

    // Step 4: the BSDF towards every photon's origin, in one call.
    std::vector<Particle> const& photons = mPhotonMap.particles();
    Dir* const directions = scratch.directions;
    BsdfComponents* const values = scratch.values;
    float* const densities = scratch.densities;
    // The photons lie scattered through the map, in the order of their light paths: their cache
    // lines are all asked for before the first is read.
    for (int i = 0; i < found; ++i) {
        _mm_prefetch(reinterpret_cast<char const*>(&photons[std::size_t(hits[i].index)]), _MM_HINT_T0);
    }
    for (int i = 0; i < found; ++i) {
        directions[i] = -photons[std::size_t(hits[i].index)].direction;
        directions[i].w = 0.f;
    }
    Dir const wo = -context.ray.direction;
    bsdf->transportedCos(context.bsdf, wo, Iterator<Dir const>(directions), found, Iterator<BsdfComponents>(values),
                         Iterator<float>(densities));

    // Step 5: each photon inside the disc of the tangent plane, weighed by the kernel.
    float const r2 = r * r;
    unsigned int const kernel = unsigned(mConfig.filter);
    for (int i = 0; i < found; ++i) {
        Particle const& photon = photons[std::size_t(hits[i].index)];
        Dir const& wi = directions[i];
        float const cosine = dot(normal, wi);
        if (!(std::abs(cosine) >= MIN_COSINE)) {
            continue;
        }
        // The photon moved along its direction onto the tangent plane through x.
        Dir const travel(photon.direction.x, photon.direction.y, photon.direction.z);
        Pos const p = photon.position;
        Pos const projected = p - travel * (dot(normal, x - p) / dot(normal, -travel));
        Dir const offset = projected - x;
        if (dot(offset, offset) > r2) {
            continue;
        }
        float const distance = std::min(r, approximateSqrt(hits[i].distanceSquared));
        float const weight = photonKernelWeight(kernel, distance, r) / std::abs(cosine);
        add(sum, scaled(values[i], photon.power * weight));
    }
    // Divided by the light paths started, which is `emitted` after a whole run.
    WideRGB const norm(1.f / (float(paths) * r2));
    return scaled(sum, norm);
}

bool PhotonMapGiSolver::getGi(ShadeContext const& context, ShadeResult& result) {
    ShadingCore const& shading = *mParts.shading.shadingCore;
    if (mParts.directLighting) {
        addLightShaderLighting(*mParts.directLighting, context, result);
    }
    shading.pathtrace(Flags<TraceBsdfComponent>(TraceBsdfComponent::DELTA), true, context, result);
    if (!mConfig.storeDirect && !mConfig.progressive) {
        shading.pathtrace(Flags<TraceBsdfComponent>(TraceBsdfComponent::SCATTER), false, context, result);
    }
    BsdfComponents const estimate = photonEstimate(context);
    result.indirect[0] = result.indirect[0] + estimate.diffuse;
    result.indirect[1] = result.indirect[1] + estimate.translucency;
    result.indirect[2] = result.indirect[2] + estimate.reflect;
    result.indirect[3] = result.indirect[3] + estimate.refract;
    return true;
}

std::uint64_t PhotonMapGiSolver::memoryConsumption() const {
    PointKdTree<Kd3PositionTraits> const& tree = mPhotonMap.tree();
    return BASE_BYTES + POINT_BYTES * (std::uint64_t(tree.points().size()) + tree.leafBoundsCapacity()) +
           NODE_BYTES * tree.nodeCapacity() + PHOTON_BYTES * std::uint64_t(mPhotonMap.particles().capacity());
}

} // namespace Tessra

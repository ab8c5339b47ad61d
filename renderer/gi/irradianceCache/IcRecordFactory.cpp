#include "renderer/gi/irradianceCache/IcRecordFactory.h"

#include "base/math/Lookup2Mix.h"
#include "base/math/MathConstants.h"
#include "renderer/gi/irradianceCache/IcPixelFootprint.h"
#include "renderer/randomSamplers/SimplePixelSampler.h"
#include "renderer/randomSamplers/Xorshift64StarRng.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/shading/PathTracerSupport.h"
#include "renderer/shading/ShadingCore.h"
#include "renderer/shadingContext/ShadeResult.h"
#include "renderer/stats/Stats.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace Tessra {

namespace {

// Rays farther than 80 degrees from the normal are never rejected and do not lower the nearest
// hit distance.
constexpr float COS_80_DEG = 0.17364822f;
// A normal this close to +-z takes x as the auxiliary axis of its frame.
constexpr float FRAME_POLE = 0.999f;
// The translational gradient may change the irradiance by at most this share over the radius.
constexpr float MAX_GRADIENT_CHANGE = 0.3f;
// The salt of a record's seed.
constexpr std::uint32_t RECORD_SEED_SALT = 0x1CEC0DE5u;

float luminance(WideRGB const& color) noexcept {
    return (color.r + color.g + color.b) / 3.f;
}

Dir inPlane(double const angle) noexcept {
    return Dir(float(std::cos(angle)), float(std::sin(angle)), 0.f);
}

// sin^2 of a polar stratum's edge or centre: the hemisphere's cosine-weighted measure below it.
double polarAngle(double const measure) noexcept {
    return std::acos(std::sqrt(std::max(0., 1. - measure)));
}

} // namespace

IcRecordFactory::IcRecordFactory(SolverParts const& parts, IcConfig const& config, IcSampleBoard* const board)
    : mParts(parts),
      mConfig(config),
      mBoard(board),
      mThetaCount(config.hemisphereSubdiv),
      mPhiCount(std::int32_t(float(config.hemisphereSubdiv) * Math::PI)),
      mThetaTable(mThetaCount),
      mPhiTable(mPhiCount),
      mCells(mThetaCount * mPhiCount),
      // The largest batch: a pass over every stratum, or the refinements of a whole diagonal.
      mBatch(*this, std::max(mThetaCount * mPhiCount, REFINEMENT_SAMPLES * std::min(mThetaCount, mPhiCount))) {
    double const n = double(mThetaCount);
    double const sector = 2. * std::numbers::pi / double(mPhiCount);
    for (std::int32_t j = 0; j < mThetaCount; ++j) {
        double const lower = polarAngle(double(j) / n);
        double const upper = polarAngle(double(j + 1) / n);
        double const centre = polarAngle((double(j) + 0.5) / n);
        double const cosLower = std::cos(lower);
        ThetaStratum& stratum = mThetaTable[j];
        stratum.theta = float(centre);
        stratum.tanTheta = float(std::tan(centre));
        stratum.thetaWeight = float(sector * std::sin(lower) * cosLower * cosLower);
        stratum.phiWeight = float((cosLower - std::cos(upper)) / std::tan(centre));
    }
    double const quarter = 0.5 * std::numbers::pi;
    for (std::int32_t k = 0; k < mPhiCount; ++k) {
        double const centre = (double(k) + 0.5) * sector;
        double const edge = double(k) * sector;
        mPhiTable[k] = PhiStratum{inPlane(centre + quarter), inPlane(centre), inPlane(edge + quarter)};
    }
}

IcRecordFactory::SampleBatch::SampleBatch(IcRecordFactory const& owner, std::int32_t const capacity)
    : factory(owner), cells(capacity), seeds(capacity), samples(capacity) {}

void IcRecordFactory::SampleBatch::trace(std::int32_t const item, int const threadIndex) {
    if (rejectionDistance > 0.f && factory.mConfig.pathtracingCorners && refused.load(std::memory_order_relaxed)) {
        samples[item] = Sample{WideRGB(), 0.f, 0.f, false, true};
        return;
    }
    Sample const sample = factory.traceSample(cells[item], seeds[item], threadIndex);
    if (sample.hit && sample.cosine > COS_80_DEG && rejectionDistance > sample.distance) {
        refused.store(true, std::memory_order_relaxed);
    }
    samples[item] = sample;
}

bool IcRecordFactory::createRecord(ShadeContext const& context, IcRecord& record, bool const front) {
    Dir const shadingNormal = context.getShadingNormal();
    Dir const axis = front ? shadingNormal : -shadingNormal;

    // Step 1: the frame around the sampled side's normal.
    Dir const auxiliary = std::abs(axis.z) > FRAME_POLE ? Dir(1.f, 0.f, 0.f) : Dir(0.f, 0.f, 1.f);
    Dir const side = cross(axis, auxiliary);
    mFrame[0] = normalize(cross(side, axis));
    mFrame[1] = normalize(side);
    mFrame[2] = axis;

    // Step 2: the radius limits from the world size of one image pixel at the point.
    Pos const position = context.getPosition();
    float const footprint = icPixelFootprint(*mParts.shading.camera, position, shadingNormal);
    float const minRadius = footprint * mConfig.minRadiusPixels;
    float const maxRadius = footprint * mConfig.maxRadiusPixels;

    BoundingBox<Pos> const& scene = mParts.shading.raytracingCore->sceneBox();
    float const diagonal = length(scene.maximum - scene.minimum);
    mMinHitDistance = diagonal;
    mEscapeDistance = 0.5f * diagonal;
    mContext = &context;
    mSharedContext.emplace(context);
    // The record's rays draw from seeds of this pair of the context's numbers.
    Vector2 const pair = context.generateRandom2();
    mRecordSeed = Detail::lookup2Mix(std::bit_cast<std::uint32_t>(pair.x), std::bit_cast<std::uint32_t>(pair.y),
                                     RECORD_SEED_SALT);

    // Step 3: one ray per stratum; a near wall in front of the point refuses the record.
    std::int32_t const strata = mThetaCount * mPhiCount;
    for (BatchKind const pass : {BatchKind::FIRST_PASS, BatchKind::SECOND_PASS}) {
        for (std::int32_t c = 0; c < strata; ++c) {
            mBatch.cells[c] = c;
            mBatch.seeds[c] = raySeed(pass, std::uint32_t(c));
        }
        float const rejectionDistance = pass == BatchKind::FIRST_PASS ? 0.5f * minRadius : 0.f;
        runBatch(strata, rejectionDistance);
        for (std::int32_t c = 0; c < strata; ++c) {
            if (pass == BatchKind::FIRST_PASS) {
                mCells[c] = HemisphereCell();
            }
            if (!addSample(c, mBatch.samples[c], rejectionDistance) && mConfig.pathtracingCorners) {
                mParts.stats->add(Statistic::IRRADIANCE_CACHE_REJECTED, context.threadId);
                mContext = nullptr;
                return false;
            }
        }
    }
    // Step 4: more rays where the strata disagree.
    refine();
    mContext = nullptr;

    record = IcRecord();
    record.position = position;
    record.normal = axis;
    record.minRadius = minRadius;
    record.maxRadius = maxRadius;
    estimate(record, minRadius, maxRadius);
    return true;
}

std::uint32_t IcRecordFactory::raySeed(BatchKind const kind, std::uint32_t const key) const noexcept {
    return Detail::lookup2Mix(mRecordSeed, std::uint32_t(kind), key);
}

void IcRecordFactory::runBatch(std::int32_t const count, float const rejectionDistance) {
    mBatch.rejectionDistance = rejectionDistance;
    mBatch.refused.store(false, std::memory_order_relaxed);
    int const threadIndex = mContext->threadId;
    if (mBoard) {
        mBoard->run(mBatch, count, threadIndex);
    } else {
        for (std::int32_t item = 0; item < count; ++item) {
            mBatch.trace(item, threadIndex);
        }
    }
}

IcRecordFactory::Sample IcRecordFactory::traceSample(std::int32_t const cellIndex, std::uint32_t const seed,
                                                     int const threadIndex) const {
    // Shading a ray fills its parent's light cache (to weigh hits on lights against light
    // samples), so a helper's ray gets a parent of its own: a copy of the record's context as it
    // was before any ray. The cache is filled from the point alone, so the answers are the same.
    std::optional<ShadeContext> own;
    if (threadIndex != mContext->threadId) {
        own.emplace(*mSharedContext);
    }
    ShadeContext const& parent = own ? *own : *mContext;
    SimplePixelSampler<Xorshift64StarRng> numbers(seed);
    Vector2 u;
    numbers.getR2(RandomId::Other, 1, &u);
    std::int32_t const j = cellIndex / mPhiCount;
    std::int32_t const k = cellIndex % mPhiCount;
    float const s = (float(j) + u.x) / float(mThetaCount);
    float const sinTheta = std::sqrt(s);
    float const cosTheta = std::sqrt(1.f - s);
    float const phi = Math::TWO_PI * (float(k) + u.y) / float(mPhiCount);
    Dir const direction = normalize(mFrame[0] * (std::cos(phi) * sinTheta) + mFrame[1] * (std::sin(phi) * sinTheta) +
                                    mFrame[2] * cosTheta);

    ShadeContext child(parent.parts, threadIndex, &numbers);
    child.rayDepth = parent.rayDepth + 1;
    child.parent = &parent;
    child.time = parent.time;
    child.flags = parent.flags;
    child.rayType = RayType::BASE;
    child.weight = mConfig.secondaryWeight;
    float const cosine = std::abs(dot(parent.getShadingNormal(), direction));
    child.rayPdf = cosine / Math::PI;
    child.ray = LimitedRay(Ray(parent.getPosition(), direction), 0.f, std::numeric_limits<float>::infinity());
    ShadeResult result;
    mParts.shading.shadingCore->sRay(true, child, result, nullptr);

    bool const hit = child.primitive != nullptr;
    return Sample{PathTracerSupport::shadedLight(result), hit ? child.hit.distance() : mEscapeDistance, cosine, hit,
                  false};
}

bool IcRecordFactory::addSample(std::int32_t const cellIndex, Sample const& sample, float const rejectionDistance) {
    if (sample.skipped) {
        return false;
    }
    ++mSamplesTraced;
    if (sample.hit && sample.cosine > COS_80_DEG) {
        if (rejectionDistance > sample.distance) {
            return false;
        }
        mMinHitDistance = std::min(mMinHitDistance, sample.distance);
    }
    HemisphereCell& target = mCells[cellIndex];
    target.radianceSum = target.radianceSum + sample.radiance;
    target.distanceSum += sample.distance;
    ++target.sampleCount;
    return true;
}

float IcRecordFactory::contrast(HemisphereCell const& a, HemisphereCell const& b) const noexcept {
    WideRGB const la = a.radianceSum / float(a.sampleCount);
    WideRGB const lb = b.radianceSum / float(b.sampleCount);
    float const difference = std::max({std::abs(lb.r - la.r), std::abs(lb.g - la.g), std::abs(lb.b - la.b)});
    float const brightness = (la.r + la.g + la.b + lb.r + lb.g + lb.b) / 6.f;
    return difference / std::max(CONTRAST_THRESHOLD, brightness);
}

void IcRecordFactory::refine() {
    // The neighbours in the order above, below, next and previous sector; no index wraps here.
    static constexpr std::int32_t STEPS[4][2] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};
    // Cell (j, k) compares against the refined cells above and before it, which lie on diagonal
    // j + k - 1, and the unrefined ones below and after it: so the cells of one diagonal decide
    // and take their rays together, as they would one after another.
    for (std::int32_t diagonal = 0; diagonal < mThetaCount + mPhiCount - 1; ++diagonal) {
        std::int32_t items = 0;
        for (std::int32_t j = std::max(0, diagonal - mPhiCount + 1); j <= std::min(diagonal, mThetaCount - 1); ++j) {
            std::int32_t const k = diagonal - j;
            HemisphereCell const& here = cell(j, k);
            bool refined = here.sampleCount == 0;
            for (int n = 0; n < 4 && !refined; ++n) {
                std::int32_t const nj = j + STEPS[n][0];
                std::int32_t const nk = k + STEPS[n][1];
                if (nj < 0 || nj >= mThetaCount || nk < 0 || nk >= mPhiCount) {
                    continue;
                }
                HemisphereCell const& neighbour = cell(nj, nk);
                refined = neighbour.sampleCount > 0 && contrast(here, neighbour) > CONTRAST_THRESHOLD;
            }
            if (refined) {
                std::int32_t const index = j * mPhiCount + k;
                for (int i = 0; i < REFINEMENT_SAMPLES; ++i) {
                    mBatch.cells[items] = index;
                    mBatch.seeds[items] = raySeed(BatchKind::REFINEMENT, std::uint32_t(index * REFINEMENT_SAMPLES + i));
                    ++items;
                }
            }
        }
        runBatch(items, 0.f);
        for (std::int32_t item = 0; item < items; ++item) {
            addSample(mBatch.cells[item], mBatch.samples[item], 0.f);
        }
    }
}

void IcRecordFactory::estimate(IcRecord& record, float const minRadius, float const maxRadius) const {
    WideRGB irradiance;
    float inverseDistances = 0.f;
    Dir rotation;
    Dir translation;
    std::int32_t filled = 0;
    for (std::int32_t j = 0; j < mThetaCount; ++j) {
        ThetaStratum const& theta = mThetaTable[j];
        for (std::int32_t k = 0; k < mPhiCount; ++k) {
            HemisphereCell const& here = mCells[j * mPhiCount + k];
            if (here.sampleCount == 0) {
                continue;
            }
            ++filled;
            WideRGB const radiance = here.radianceSum / float(here.sampleCount);
            float const distance = here.distanceSum / float(here.sampleCount);
            irradiance = irradiance + radiance;
            inverseDistances += 1.f / distance;
            PhiStratum const& phi = mPhiTable[k];
            rotation = rotation - phi.tangent * (luminance(radiance) * theta.tanTheta);
            if (j >= 1) {
                HemisphereCell const& above = mCells[(j - 1) * mPhiCount + k];
                if (above.sampleCount > 0) {
                    float const d =
                        std::max(minRadius, std::min(above.distanceSum / float(above.sampleCount), distance));
                    float const change = luminance(radiance - above.radianceSum / float(above.sampleCount));
                    translation = translation + phi.direction * (change * theta.thetaWeight / d);
                }
            }
            std::int32_t const previous = k == 0 ? mPhiCount - 1 : k - 1;
            HemisphereCell const& beside = mCells[j * mPhiCount + previous];
            if (beside.sampleCount > 0) {
                float const d = std::max(minRadius, std::min(beside.distanceSum / float(beside.sampleCount), distance));
                float const change = luminance(radiance - beside.radianceSum / float(beside.sampleCount));
                translation = translation + phi.edgeTangent * (change * theta.phiWeight / d);
            }
        }
    }

    float hitDistance = minRadius;
    if (filled > 0) {
        irradiance = irradiance / float(filled);
        rotation = rotation * (Math::PI / float(filled));
        hitDistance = mConfig.interpolationSchema == IcInterpolationSchema::Ward ? float(filled) / inverseDistances
                                                                                 : mMinHitDistance;
    } else {
        irradiance = WideRGB();
        rotation = Dir();
    }
    auto const toWorld = [this](Dir const& local) {
        return mFrame[0] * local.x + mFrame[1] * local.y + mFrame[2] * local.z;
    };
    translation = toWorld(translation);
    rotation = toWorld(rotation);

    // The radius: the distance estimate, shortened where the irradiance changes fast.
    float const brightness = luminance(irradiance);
    float const slope = length(translation);
    float const gradientRadius = slope > 0.f ? std::min(brightness / slope, hitDistance) : hitDistance;
    float const radius = std::max(std::min(maxRadius, gradientRadius), minRadius);

    // The translational gradient's limits: weakened where the surroundings are nearer than the
    // minimum radius, and never changing the irradiance by more than 30% over the radius.
    translation = translation * std::min(hitDistance / minRadius, 1.f);
    float const limit = MAX_GRADIENT_CHANGE * brightness / radius;
    float const limited = length(translation);
    if (limited > limit) {
        translation = translation * (limit / limited);
    }

    // The gradients above are of the irradiance (pi times the mean radiance); the record keeps
    // them relative to it, as the lookup extrapolates them.
    float const toRelative = brightness > 0.f ? 1.f / (Math::PI * brightness) : 0.f;
    record.irradiance = irradiance;
    record.rotGradient = mConfig.useRotGrad ? rotation * toRelative : Dir();
    record.transGradient = mConfig.useTransGrad ? translation * toRelative : Dir();
    record.radius = radius;
    record.hitDistance = hitDistance;
}

} // namespace Tessra

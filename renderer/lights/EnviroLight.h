#pragma once

#include "base/common/Exception.h"
#include "base/math/Bitmap.h"
#include "base/system/Resources.h"
#include "renderer/api/Settings.h"
#include "renderer/scene/Scene.h"
#include "renderer/lights/EnviroBitmap.h"
#include "renderer/lights/EnviroIrradiance.h"
#include "renderer/lights/EnviroLightInterface.h"
#include "renderer/lights/EnviroMapping.h"
#include "renderer/lights/EnviroPortals.h"
#include "renderer/lights/EnviroRadiance.h"
#include "renderer/lights/EnviroSamplerKind.h"
#include "renderer/lights/EnviroSphere.h"
#include "renderer/lights/LightParts.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>

namespace Tessra {

// A light at infinity: the scene's environment (its background map or colour) or the scene's sun,
// placed on a sphere that bounds the scene. The sampler (UniformSampler, FastSampler,
// PreciseSampler, FastCompensatedSampler, SunSampler, TexturedSunSampler) draws directions; the
// light mixes them with portal samples, keeps the samples above FrontSide receivers and answers the
// remaining queries of the light interface.
//
// Direction convention: every direction that crosses this interface (getSamples, emitPhoton,
// photonStats, emittedFromEnviro, fixPdf) is a propagation direction, from the environment towards
// the scene. The environment seen by a ray that leaves the scene in direction D is the background
// in direction D, so the caller of emittedFromEnviro passes the ray's origin with -D. A sample of
// propagation direction d has its target at x - 2R d, so its shadow ray leaves in -d, and an
// escaped ray in that direction gets the sample's radiance and density back from
// emittedFromEnviro.
//
// An environment without positive mean luminance (black, or a bitmap without pixels) emits
// nothing: it writes no samples, and its photons, photon statistics and escaped rays carry black
// radiance and density 0.
template <typename Sampler>
class EnviroLight final : public Abstract::EnviroLight {
public:
    static constexpr EnviroSamplerKind KIND = Sampler::KIND;

    // Builds the light for the current frame. `portals` are the direct-lighting core's portal
    // triangles, which must outlive the light; the sun lights take none.
    explicit EnviroLight(EnviroParts const& parts, std::span<PortalTriangle* const> portals = {});

    // pi R^2 4 pi Lmean.
    float getSceneFlux() const override {
        return EnviroMath::PI * sphereRadius * sphereRadius * getPointFlux();
    }

    // 4 pi Lmean.
    float getPointFlux() const override { return EnviroMath::FOUR_PI * mMeanLuminance; }

    Pos getCentroid() const override { STOP; }

    // pi Lmean, whatever the receiver.
    float radianceEstimate(float, Pos, Dir) const override { return EnviroMath::PI * mMeanLuminance; }

    float radianceBound(float time, Pos position, Dir normal, ShadingPtType type) const override;

    ColorPdf emittedTo(float, Pos, Dir, Pos) const override { STOP; }

    int getSamples(LightContext const& context, int count) const override;

    // `directionSample` draws the propagation direction, `positionSample` the start point on the
    // disc of radius R perpendicular to it that touches the bounding sphere on the side the light
    // comes from.
    void emitPhoton(float time, Vector2 directionSample, Vector2 positionSample, EmittedPhoton& photon) const override;

    // The radiance arriving at ray.origin along ray.direction (a propagation direction) with its
    // density in the result's fourth lane and in lightPdf; emitPdf is 1 / (pi R^2).
    WideRGB photonStats(float time, Ray const& ray, Dir normal, float& lightPdf, float& emitPdf) const override;

    BoundingBox<Pos> getBoundingBox(float, BBoxType) const override {
        constexpr float INF = std::numeric_limits<float>::infinity();
        return {Pos(-INF, -INF, -INF), Pos(INF, INF, INF)};
    }

    BoundingBox<Pos> getNormalBoundingBox(float, BBoxType) const override {
        constexpr float D = 0.57735026f;
        return {Pos(-D, -D, -D), Pos(D, D, D)};
    }

    bool isEnvironment() const override { return true; }

    // The radiance arriving at ray.origin along ray.direction (a propagation direction: the escaped
    // ray's direction negated) and P portalPdf + (1 - P) (the environment density), P the portal
    // fraction.
    ColorPdf emittedFromEnviro(float time, Ray ray, float portalPdf) override;

    float fixPdf(LightContext const& context, Dir direction, float samplePdf, float portalPdf) const override;

    Sampler const& sampler() const noexcept { return mSampler; }
    float meanLuminance() const noexcept { return mMeanLuminance; }
    EnviroPortals const& portals() const noexcept { return mPortals; }
    EnviroIrradiance const& irradiance() const noexcept { return mIrradiance; }
    // The size of the environment bitmap the light was built from; (0, 0) without one.
    Pixel bitmapSize() const noexcept { return mBitmapSize; }

private:
    // The most samples getSamples draws from the sampler at once.
    static constexpr int DRAW_BATCH = 16;

    // Emits nothing: no positive mean luminance.
    bool isDark() const noexcept { return !(mMeanLuminance > 0.f); }

    Sampler mSampler;
    float mMeanLuminance = 0.f;
    EnviroPortals mPortals;
    EnviroIrradiance mIrradiance;
    EnviroRadiance mEnvironment;
    Pixel mBitmapSize;
};

template <typename Sampler>
EnviroLight<Sampler>::EnviroLight(EnviroParts const& parts, std::span<PortalTriangle* const> const portals)
    : mEnvironment(parts) {
    sampleFlags = LIGHT_AT_INFINITY;
    isSun = KIND == EnviroSamplerKind::Sun;
    enviroBoundingSphere(parts.sceneBox, sphereCenter, sphereRadius);

    if constexpr (KIND == EnviroSamplerKind::Sun) {
        Sun const& sun = parts.scene.sun;
        sampleFlags |= (sun.visibleReflect ? 0 : LIGHT_NOT_IN_REFLECTIONS) |
                       (sun.visibleRefract ? 0 : LIGHT_NOT_IN_REFRACTIONS);
        mMeanLuminance = mSampler.construct(sun);
    } else {
        Abstract::Settings const& settings = parts.settings;
        mPortals = EnviroPortals(portals, settings.value<SettingId::LightsPortalSampleFraction>());
        if constexpr (KIND == EnviroSamplerKind::Uniform) {
            WideRGB const color = mEnvironment(Pos(), Dir(0.f, 0.f, 1.f), 0.5f);
            mSampler.setColor(color);
            mMeanLuminance = EnviroMath::luminance(color);
        } else {
            mBitmapSize = enviroBitmapSize(settings.value<SettingId::LightsEnvResolution>());
            Bitmap<WideRGB, true> bitmap(mBitmapSize);
            renderEnviroBitmap(mEnvironment, parts.scheduler, bitmap);
            mIrradiance = EnviroIrradiance::fromBitmap(bitmap);
            mMeanLuminance = mSampler.construct(settings, bitmap);
        }
    }
    if (!(mMeanLuminance > 0.f)) {
        mMeanLuminance = 0.f;
    }
}

template <typename Sampler>
float EnviroLight<Sampler>::radianceBound(float, Pos, Dir const normal, ShadingPtType const type) const {
    if constexpr (KIND == EnviroSamplerKind::Sun) {
        return mSampler.cone().radianceBound(normal, type);
    } else if constexpr (KIND == EnviroSamplerKind::Uniform) {
        return ((type & 1) != 0 ? EnviroMath::PI : EnviroMath::FOUR_PI) * mMeanLuminance;
    } else {
        if ((type & 1) == 0) {
            return EnviroMath::FOUR_PI * mMeanLuminance;
        }
        return mIrradiance.surfaceBound(normal, type);
    }
}

template <typename Sampler>
int EnviroLight<Sampler>::getSamples(LightContext const& context, int const count) const {
    if (count < 1 || isDark()) {
        return 0;
    }
    EnviroRadiance const& environment = mEnvironment;
    bool const withPortals = !mPortals.empty();
    float const portalFraction = mPortals.fraction();
    std::uint8_t const environmentFlags = sampleFlags | (withPortals ? LIGHT_OUTSIDE_PORTALS : 0);
    float const targetDistance = 2.f * sphereRadius;
    bool const frontOnly = context.pointType == FrontSide;
    int stored = 0;
    for (int first = 0; first < count; first += DRAW_BATCH) {
        int const size = std::min(DRAW_BATCH, count - first);
        // Step 1: which samples of the batch go through the portals, and the pairs of the others
        // rescaled to the sampler.
        bool throughPortal[DRAW_BATCH];
        Vector2 pairs[DRAW_BATCH];
        int drawCount = 0;
        for (int k = 0; k < size; ++k) {
            Vector2 u = context.randoms[first + k];
            throughPortal[k] = withPortals && u.x < portalFraction;
            if (!throughPortal[k]) {
                if (withPortals) {
                    u.x = std::min(EnviroMath::BELOW_ONE, (u.x - portalFraction) / (1.f - portalFraction));
                }
                pairs[drawCount++] = u;
            }
        }
        // Step 2: the sampler's draws, together where the sampler overlaps their table loads.
        EnviroMath::Draw draws[DRAW_BATCH];
        if constexpr (requires { mSampler.drawMany(pairs, drawCount, environment, context.time, draws); }) {
            mSampler.drawMany(pairs, drawCount, environment, context.time, draws);
        } else {
            for (int k = 0; k < drawCount; ++k) {
                draws[k] = mSampler.draw(pairs[k], environment, context.time);
            }
        }
        // Step 3: the samples in their order, each from its portal or its draw.
        int drawn = 0;
        for (int k = 0; k < size; ++k) {
            Dir direction;
            WideRGB radiance;
            float pdf;
            std::uint8_t flags;
            if (throughPortal[k]) {
                EnviroPortals::Draw const portal = mPortals.sample(context.position, context.randoms[first + k]);
                direction = portal.direction;
                if (frontOnly && dot(context.normal, direction) > 0.f) {
                    continue;
                }
                EnviroMath::Arrival const arrival =
                    mSampler.arrival(environment, context.position, direction, context.time, context.threadId);
                radiance = arrival.radiance;
                pdf = portalFraction * portal.density + (1.f - portalFraction) * arrival.density;
                flags = sampleFlags;
            } else {
                EnviroMath::Draw const& draw = draws[drawn++];
                direction = draw.direction;
                if (frontOnly && dot(context.normal, direction) > 0.f) {
                    continue;
                }
                radiance = draw.radiance;
                pdf = draw.pdf;
                flags = environmentFlags;
            }
            if (!(pdf > 0.f)) {
                continue;
            }
            context.outSamples[stored].color = radiance;
            context.outSamples[stored].pdf = pdf;
            context.outFlags[stored] = flags;
            context.outPositions[stored] = context.position - direction * targetDistance;
            ++stored;
        }
    }
    return stored;
}

template <typename Sampler>
void EnviroLight<Sampler>::emitPhoton(float const time, Vector2 const directionSample, Vector2 const positionSample,
                                      EmittedPhoton& photon) const {
    EnviroMath::Draw const draw = mSampler.draw(directionSample, mEnvironment, time);
    Dir const& d = draw.direction;
    float const lightPdf = isDark() ? 0.f : draw.pdf;
    photon.position = enviroDiscPoint(sphereCenter, sphereRadius, d, positionSample);
    photon.direction = d;
    photon.radiance = isDark() ? WideRGB() : draw.radiance;
    photon.radiance.w = lightPdf;
    float const nan = std::numeric_limits<float>::quiet_NaN();
    photon.normal = Dir(nan, nan, nan);
    photon.normal.w = nan;
    photon.lightPdf = lightPdf;
    photon.emitPdf = 1.f / (EnviroMath::PI * sphereRadius * sphereRadius);
}

template <typename Sampler>
WideRGB EnviroLight<Sampler>::photonStats(float const time, Ray const& ray, Dir, float& lightPdf,
                                          float& emitPdf) const {
    EnviroMath::Arrival const arrival = mSampler.arrival(mEnvironment, ray.origin, ray.direction, time, 0);
    lightPdf = isDark() ? 0.f : arrival.density;
    emitPdf = 1.f / (EnviroMath::PI * sphereRadius * sphereRadius);
    WideRGB result = arrival.radiance;
    result.w = lightPdf;
    return result;
}

template <typename Sampler>
ColorPdf EnviroLight<Sampler>::emittedFromEnviro(float const time, Ray const ray, float const portalPdf) {
    EnviroMath::Arrival const arrival = mSampler.arrival(mEnvironment, ray.origin, ray.direction, time, 0);
    float const fraction = mPortals.fraction();
    ColorPdf result;
    result.color = arrival.radiance;
    result.pdf = isDark() ? 0.f : fraction * portalPdf + (1.f - fraction) * arrival.density;
    return result;
}

template <typename Sampler>
float EnviroLight<Sampler>::fixPdf(LightContext const& context, Dir const direction, float const samplePdf,
                                   float const portalPdf) const {
    float const density =
        mSampler.density(mEnvironment, context.position, direction, context.time, context.threadId);
    if (density == 0.f) {
        return 100000.f;
    }
    float const fraction = mPortals.fraction();
    return (portalPdf * fraction + (1.f - fraction) * density) * (samplePdf / density);
}

} // namespace Tessra

// How a VCM sample combines its two sub-paths: one function per technique (emission hits, light
// sampling, merging, eye-light connections and connections to the camera), each weighted by the
// balance heuristic from the partial sums stored at the vertices (VcmRecords.h).
#include "base/color/ColorTransform.h"
#include "base/math/MathConstants.h"
#include "renderer/cameras/Camera.h"
#include "renderer/directLighting/DirectLightingCore.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/lights/EmittedPhoton.h"
#include "renderer/lights/EnviroLightInterface.h"
#include "renderer/lights/Light.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/renderers/CameraConnection.h"
#include "renderer/renderers/Splatting.h"
#include "renderer/renderers/VcmRenderer.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/geometry/primitives/Primitive.h"
#include "renderer/scene/materialModel/Bsdf.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/shading/LightPathStart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace Tessra {

namespace {

constexpr float INFINITE = std::numeric_limits<float>::infinity();
// The smallest light density that light sampling divides by.
constexpr float MIN_PDF = 1e-6f;
// A merged photon adds nothing below this mean BSDF factor.
constexpr float MIN_MERGE_FACTOR = 1e-6f;
// Light sampling takes the emission direction of a light at infinity from the first pair and
// this fixed point of its disc.
constexpr float DISC_CENTRE = 0.5f;

Dir nanDir() noexcept {
    float const nan = std::numeric_limits<float>::quiet_NaN();
    return Dir(nan, nan, nan);
}

// The BSDF of a surface vertex towards `direction`, the path arriving along its ray.
WideRGB evaluate(ShadeContext const& vertex, Dir const& direction, float& density) {
    Dir const wo = -vertex.ray.direction;
    BsdfComponents value;
    vertex.material->bsdf->transportedCos(vertex.bsdf, wo, Iterator<Dir const>(&direction), 1,
                                          Iterator<BsdfComponents>(&value), Iterator<float>(&density));
    return value.sum();
}

bool canScatterNonDelta(ShadeContext const& vertex, VcmVertex const& r) noexcept {
    return vertex.primitive && vertex.bsdf.metricsValid && vertex.material && vertex.material->bsdf &&
           r.scatter == VcmScatter::NON_DELTA && r.albedoBound > 0.f;
}

Rgb toLinearRgb(WideRGB const& color) noexcept {
    return Rgb::fromFloat4(linWideRGB2linRGBMatrix.transformPoint(color.toFloat4()));
}

// Multiplies `contribution` by the transmission of the shadow ray from `from` along `direction`
// over `distance`. False when nothing is left, or nothing was there to begin with (then no ray is
// cast).
bool transmitted(RaytracingCore const& raytracing, ShadeContext const& from, Dir const& direction, float const distance,
                 WideRGB& contribution) {
    if (!anyPositive(contribution)) {
        return false;
    }
    float ignored = 0.f;
    contribution = contribution * raytracing.shadowTransmission(&from, direction, RayType::BASE, distance, ignored);
    return anyPositive(contribution);
}

// The light that an eye vertex's ray found, with a point and normal on it.
struct FoundLight {
    Abstract::Light const* light = nullptr;
    Pos point;
    Dir normal;
};

FoundLight lightSeenBy(ShadeContext const& x, DirectLightingCore const& lighting) {
    FoundLight found;
    Dir const& d = x.ray.direction;
    if (x.primitive) {
        SceneInstance const* const instance = x.instance;
        std::int32_t const index = x.primitive->emitterIndex;
        if (!instance || index < 0 || index >= instance->instanceLights.size()) {
            return found;
        }
        found.light = static_cast<Abstract::Light const*>(instance->instanceLights[index]);
        found.point = x.getPosition();
        found.normal = x.isBacksideHit() ? -x.getShadingNormal() : x.getShadingNormal();
        return found;
    }
    // An escaping ray sees the sun where the sun emits along it, and the environment elsewhere.
    found.point = x.ray.origin + d * 100.f;
    found.normal = nanDir();
    if (lighting.sunLight()) {
        float pdfA = 0.f;
        float pdfW = 0.f;
        WideRGB const sun = lighting.sunLight()->photonStats(x.time, Ray(found.point, -d), found.normal, pdfA, pdfW);
        if (anyPositive(sun)) {
            found.light = lighting.sunLight();
            return found;
        }
    }
    found.light = lighting.enviroLight();
    return found;
}

float selectionProbability(DirectLightingCore const& lighting, Abstract::Light const& light) noexcept {
    int const index = light.lightIndex;
    return index >= 0 && index < lighting.pathLights().size() ? lighting.pathLights()[index].weight : 0.f;
}

// A point on a light chosen by power for light sampling at an eye vertex, and what the light
// sends from there towards the vertex.
struct SampledLight {
    Abstract::Light const* light = nullptr;
    // The direction the light's photon left in; for a light at infinity the direction towards
    // the vertex.
    Dir photonDirection;
    Pos point;
    // NaN for a light without a surface.
    Dir normal;
    WideRGB radiance{0.f};
    // The point's density times the light's selection probability, and the direction's density.
    float pdfA = 0.f;
    float pdfW = 0.f;
};

// Draws the light sample of eye vertex e at x (shutter time t); a light at infinity is placed
// twice the scene's diagonal away.
SampledLight sampleLight(ShadeContext const& x, int const e, float const t, DirectLightingCore const& lighting,
                         float const sceneDiagonal) {
    Vector2 u;
    x.sampler->getR2(randomIdAt(RandomId::EyeVolume, e), 1, &u);
    float probability = 0.f;
    SampledLight sample;
    sample.light = chooseLightByPower(lighting.pathLights(), u.x, probability);
    Abstract::Light const* const light = sample.light;
    EmittedPhoton photon;
    if (light) {
        light->emitPhoton(t, u, Vector2(DISC_CENTRE, DISC_CENTRE), photon);
    }
    sample.photonDirection = photon.direction;
    Pos const position = x.getPosition();
    if (light && light->isEnvironment()) {
        sample.point = position - photon.direction * (2.f * sceneDiagonal);
        sample.normal = nanDir();
        sample.radiance =
            light->photonStats(t, Ray(sample.point, photon.direction), photon.normal, sample.pdfA, sample.pdfW);
    } else if (light) {
        sample.point = photon.position;
        sample.normal = photon.normal;
        Dir const toX = normalize(position - sample.point);
        sample.radiance = light->photonStats(t, Ray(sample.point, toX), sample.normal, sample.pdfA, sample.pdfW);
    }
    sample.pdfA *= probability;
    return sample;
}

} // namespace

float VcmRenderer::emissionWeight(ThreadBuffer const& buffer, int const e, float const pdfA, float const pdfW) const {
    if (e == 0) {
        return 1.f;
    }
    VcmVertex const& r = buffer.eyePath.record(e);
    if (mMode == VcmMode::PathTracing) {
        return 1.f / (pdfA * r.dVCM + 1.f);
    }
    if (mMisEnabled) {
        return 1.f / (pdfA * (r.dVC * pdfW + r.dVCM) + 1.f);
    }
    return 1.f / float(e + 2);
}

float VcmRenderer::connectionWeight(ThreadBuffer const& buffer, int const e, int const l, float const a, float const b,
                                    Dir const& dir, EmitInfo const& emit) const {
    if (mMode == VcmMode::LightTracing) {
        return 1.f;
    }
    if (mMode == VcmMode::PathTracing) {
        return 1.f / (b / emit.pdfA + 1.f);
    }
    if (!mMisEnabled) {
        return 1.f / float(e + l + 4);
    }
    float eyeSum = 1.f;
    if (e != -1) {
        ShadeContext const& x = buffer.eyePath.vertex(e);
        VcmVertex const& xr = buffer.eyePath.record(e);
        float const reverse = reverseDensity(x, xr, -dir);
        eyeSum = (xr.eta + xr.dVCM + xr.dVC * reverse) * a + 1.f;
    }
    if (l == -1) {
        return 1.f / (eyeSum + b / emit.pdfA);
    }
    ShadeContext const& y = buffer.lightPath.vertex(l);
    VcmVertex const& yr = buffer.lightPath.record(l);
    float const reverse = reverseDensity(y, yr, dir);
    float const lightSum = (yr.eta + yr.dVCM + yr.dVC * reverse) * b;
    return 1.f / (eyeSum + lightSum);
}

float VcmRenderer::mergingWeight(VcmPhoton const& photon, ShadeContext const& x, VcmVertex const& xr, float const f,
                                 WideRGB const& F) const {
    if (mMode == VcmMode::PPM) {
        return 1.f;
    }
    float const m = mMode == VcmMode::VCM ? (photon.throughput.w + xr.dVCM) / xr.eta + 1.f : 1.f;
    float const s = std::min(1.f, std::max(xr.albedoBound, F.maxComponent() / f));
    Dir const toLight = -photon.direction;
    float const reverse = reverseDensity(x, xr, toLight);
    return 1.f / (m + s * f * photon.position.w + xr.dVM * reverse);
}

WideRGB VcmRenderer::connectPaths(Pixel const pixel, ThreadBuffer& buffer) const {
    // The light sub-path (its time is the sample's); photon batches stop here.
    EmitInfo const emit = prepareLightPath(buffer);
    if (mPhotonMapPending) {
        return WideRGB(0.f);
    }
    // The eye sub-path.
    WideRGB betaE = prepareEyePath(pixel, buffer);
    WideRGB c(0.f);
    if (!anyPositive(betaE)) {
        return c;
    }
    bool const emission = mMode == VcmMode::PathTracing || mMode == VcmMode::BDPT || mMode == VcmMode::VCM;
    bool const connects = mMode == VcmMode::BDPT || mMode == VcmMode::VCM;
    VcmHandler const& lightPath = buffer.lightPath;
    WideRGB betaL0(0.f);
    if (lightPath.length > 0) {
        betaL0 = emit.throughputAlong(lightPath.vertex(0).ray.direction);
    }

    // Every eye vertex, with the techniques the mode uses.
    VcmHandler const& eye = buffer.eyePath;
    for (int e = 0; e < eye.length; ++e) {
        VcmVertex const& xr = eye.record(e);
        if (emission) {
            addEmission(buffer, e, betaE, c);
        }
        bool const nonDelta = canScatterNonDelta(eye.vertex(e), xr);
        if (nonDelta && emission) {
            addLightSample(buffer, e, betaE, c);
        }
        if (nonDelta && merges() && !mPhotons.empty()) {
            addMerges(buffer, e, betaE, c);
        }
        // The first diffuse vertex ends a PPM sample, also without photons to merge.
        if (nonDelta && mMode == VcmMode::PPM) {
            return c;
        }
        bool const connectsHere = connects && nonDelta;
        bool const camerasTurn = e == 0 && splats();
        if (connectsHere || camerasTurn) {
            addLightVertices(buffer, e, betaE, betaL0, emit, connectsHere, camerasTurn, c);
        }
        // On along the eye sub-path.
        betaE = betaE * xr.stepFactor;
    }
    return c;
}

void VcmRenderer::addEmission(ThreadBuffer const& buffer, int const e, WideRGB const& betaE, WideRGB& c) const {
    DirectLightingCore const& lighting = *parts().solver.directLighting;
    ShadeContext const& x = buffer.eyePath.vertex(e);
    FoundLight const found = lightSeenBy(x, lighting);
    if (!found.light) {
        return;
    }
    float pdfA = 0.f;
    float pdfW = 0.f;
    WideRGB const L =
        found.light->photonStats(buffer.time, Ray(found.point, -x.ray.direction), found.normal, pdfA, pdfW);
    pdfA *= selectionProbability(lighting, *found.light);
    if (anyPositive(L)) {
        c = c + L * betaE * emissionWeight(buffer, e, pdfA, pdfW);
    }
}

void VcmRenderer::addLightSample(ThreadBuffer const& buffer, int const e, WideRGB const& betaE, WideRGB& c) const {
    ShadeContext const& x = buffer.eyePath.vertex(e);
    VcmVertex const& xr = buffer.eyePath.record(e);
    RaytracingCore const& raytracing = *parts().solver.shading.raytracingCore;
    SampledLight const sample =
        sampleLight(x, e, buffer.time, *parts().solver.directLighting, raytracing.sceneDiagonal());
    if (!sample.light || !(sample.pdfA > 0.f) || !(sample.pdfW > 0.f)) {
        return;
    }
    // The geometry of the connection: for a light at infinity no distance and no falloff.
    bool const atInfinity = sample.light->isEnvironment();
    Dir const n = sample.normal;
    Dir const offset = sample.point - x.getPosition();
    float const distance = atInfinity ? INFINITE : length(offset);
    Dir const omega = atInfinity ? -sample.photonDirection : offset / length(offset);
    float const gL = isFinite(n) ? std::abs(dot(n, omega)) / (distance * distance) : 1.f;

    // The contribution and a, the area density of reaching the light from x.
    float f = 0.f;
    WideRGB const F = evaluate(x, omega, f);
    float const cosX = dot(x.getShadingNormal(), omega);
    WideRGB contribution(0.f);
    float a = std::abs(cosX) * sample.pdfW;
    if (cosX != 0.f) {
        contribution = (F / xr.nonDeltaProb) * betaE * sample.radiance / std::max(sample.pdfA, MIN_PDF);
    }
    if (!atInfinity) {
        contribution = contribution * (-dot(n, omega) / (distance * distance));
        a /= distance * distance;
    }
    if (transmitted(raytracing, x, omega, distance, contribution)) {
        float const b = gL * survival(xr, F, f) * f;
        EmitInfo const sampled{n, sample.radiance, sample.pdfA, sample.pdfW};
        c = c + contribution * connectionWeight(buffer, e, -1, a, b, -omega, sampled);
    }
}

void VcmRenderer::addMerges(ThreadBuffer const& buffer, int const e, WideRGB const& betaE, WideRGB& c) const {
    ShadeContext const& x = buffer.eyePath.vertex(e);
    VcmVertex const& xr = buffer.eyePath.record(e);
    Pos const position = x.getPosition();
    float const world = worldRadiusAt(x);
    std::array<KdQueryResult, MAX_MERGED> found;
    int const k = mPhotonTree.rangeQuery(Pos(position.x, position.y, position.z), world, found.data(), MAX_MERGED, 0);
    if (k <= 0) {
        return;
    }
    // With the query full, the photons stand for the disc out to the farthest kept one.
    float const discSquared = k == MAX_MERGED ? found[0].distanceSquared : world * world;
    float const normalisation = 1.f / (mLightPathsPerBatch * Math::PI * discSquared);
    Dir const N = x.getShadingNormal();
    WideRGB sum(0.f);
    for (int i = 0; i < k; ++i) {
        VcmPhoton const& photon = mPhotons[std::size_t(found[std::size_t(i)].index)];
        Dir const omega = -photon.direction;
        float f = 0.f;
        WideRGB const Fi = evaluate(x, omega, f);
        float const cosI = dot(N, omega);
        if (cosI == 0.f) {
            continue;
        }
        WideRGB const G = (Fi / std::abs(cosI)) / xr.nonDeltaProb;
        if (!(G.average() > MIN_MERGE_FACTOR)) {
            continue;
        }
        WideRGB const throughput(photon.throughput.r, photon.throughput.g, photon.throughput.b);
        sum = sum + G * throughput * mergingWeight(photon, x, xr, f, G * std::abs(cosI));
    }
    c = c + betaE * sum * normalisation;
}

void VcmRenderer::addLightVertices(ThreadBuffer const& buffer, int const e, WideRGB const& betaE, WideRGB const& betaL0,
                                   EmitInfo const& emit, bool const connect, bool const toCamera, WideRGB& c) const {
    VcmHandler const& lightPath = buffer.lightPath;
    WideRGB betaL = betaL0;
    for (int i = 0; i < lightPath.length; ++i) {
        VcmVertex const& yr = lightPath.record(i);
        if (yr.scatter != VcmScatter::DELTA) {
            if (connect) {
                addConnection(buffer, e, i, betaE, betaL, emit, c);
            }
            if (toCamera) {
                splatLightVertex(buffer, i, betaL, emit);
            }
        }
        betaL = betaL * yr.stepFactor;
    }
}

void VcmRenderer::addConnection(ThreadBuffer const& buffer, int const e, int const i, WideRGB const& betaE,
                                WideRGB const& betaL, EmitInfo const& emit, WideRGB& c) const {
    ShadeContext const& x = buffer.eyePath.vertex(e);
    VcmVertex const& xr = buffer.eyePath.record(e);
    ShadeContext const& y = buffer.lightPath.vertex(i);
    VcmVertex const& yr = buffer.lightPath.record(i);
    Dir const offset = y.getPosition() - x.getPosition();
    float const distance = length(offset);
    Dir const omega = offset / distance;
    float fx = 0.f;
    float fy = 0.f;
    WideRGB const Fx = evaluate(x, omega, fx);
    WideRGB const Fy = evaluate(y, -omega, fy);
    float const cosX = std::abs(dot(x.getShadingNormal(), omega));
    float const cosY = std::abs(dot(y.getShadingNormal(), omega));
    if (cosX == 0.f || cosY == 0.f) {
        return;
    }
    WideRGB contribution =
        (Fx / xr.nonDeltaProb) * betaE * (Fy / yr.nonDeltaProb) * betaL * (1.f / (distance * distance));
    if (transmitted(*parts().solver.shading.raytracingCore, x, omega, distance, contribution)) {
        // a and b: the area densities with which each side would have made the other's vertex.
        float const b = cosY / (distance * distance) * survival(xr, Fx, fx) * fx;
        float const a = cosX / (distance * distance) * survival(yr, Fy, fy) * fy;
        c = c + contribution * connectionWeight(buffer, e, i, a, b, -omega, emit);
    }
}

void VcmRenderer::splatLightVertex(ThreadBuffer const& buffer, int const i, WideRGB const& betaL,
                                   EmitInfo const& emit) const {
    ShadeContext const& y = buffer.lightPath.vertex(i);
    VcmVertex const& yr = buffer.lightPath.record(i);
    // A surface without a material for camera rays is invisible to the camera.
    if (!y.instance || !y.instance->getMaterial(y.primitive->materialId, RayType::DIRECT)) {
        return;
    }
    CameraDraws const draws = CameraDraws::from(*y.sampler);
    std::optional<CameraConnection> const camera = connectToCamera(
        *parts().solver.shading.camera, *parts().solver.imagePreFilter, splatRegion(), draws, y.time, y.getPosition());
    if (!camera || !anyPositive(camera->importance)) {
        return;
    }
    WideRGB const& W = camera->importance;
    Dir const toCamera = camera->toCamera;
    float const distance = camera->distance;
    float f = 0.f;
    WideRGB const F = evaluate(y, toCamera, f);
    float const cosY = std::abs(dot(y.getShadingNormal(), toCamera));
    if (cosY == 0.f) {
        return;
    }
    WideRGB contribution = (F / yr.nonDeltaProb) / cosY * W * betaL * (cosY * camera->falloff(cameraIsPerspective()));
    if (!transmitted(*parts().solver.shading.raytracingCore, y, toCamera, distance, contribution)) {
        return;
    }
    float const b = cosY * W.w / (distance * distance);
    float const w = connectionWeight(buffer, -1, i, std::numeric_limits<float>::quiet_NaN(), b, toCamera, emit);
    Splatting::add(film(), camera->pixel, toLinearRgb(contribution * w));
}

} // namespace Tessra

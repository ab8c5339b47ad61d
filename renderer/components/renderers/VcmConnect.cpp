// How a VCM sample combines its two sub-paths: emission hits, light sampling, merging, eye-light
// connections and connections to the camera, each weighted by the balance heuristic from the
// partial sums stored at the vertices.
#include "base/color/ColorTransform.h"
#include "renderer/components/cameras/Camera.h"
#include "renderer/components/directLighting/DirectLightingCore.h"
#include "renderer/components/randomSamplers/PixelSampler.h"
#include "renderer/components/renderers/Splatting.h"
#include "renderer/components/renderers/VcmRenderer.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/denoising/ImagePreFilters.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/lights/EmittedPhoton.h"
#include "renderer/scene/lights/EnviroLightInterface.h"
#include "renderer/scene/lights/Light.h"
#include "renderer/scene/materials/Material.h"
#include "renderer/scene/materials/bsdf/Bsdf.h"
#include "renderer/scene/geometry/primitives/Primitive.h"
#include "renderer/shading/LightPathStart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace Tessra {

namespace {

// Passed as the shadow ray's length for lights at infinity, where there is no light point to stop
// at.
constexpr float INFINITE = std::numeric_limits<float>::infinity();
// The smallest densities the survival factor and light sampling divide by.
constexpr float MIN_PDF = 1e-6f;
// A merged photon adds nothing below this mean BSDF factor.
constexpr float MIN_MERGE_FACTOR = 1e-6f;
// Light sampling takes the emission direction of a light at infinity from the first pair and
// this fixed point of its disc.
constexpr float DISC_CENTRE = 0.5f;

// A NaN component compares false, so a color made of NaNs counts as black and its contribution is
// dropped. One positive component is enough, whatever the other two hold.
bool anyPositive(WideRGB const& color) noexcept {
    return color.r > 0.f || color.g > 0.f || color.b > 0.f;
}

bool isFinite(Dir const& direction) noexcept {
    return std::isfinite(direction.x) && std::isfinite(direction.y) && std::isfinite(direction.z);
}

WideRGB sumOf(BsdfComponents const& value) noexcept {
    return value.diffuse + value.translucency + value.reflect + value.refract;
}

// Stands for "no normal" on lights at infinity. Test for it with isFinite, since NaN compares
// unequal even to itself; the cosine at the light is then taken as 1.
Dir nanDir() noexcept {
    float const nan = std::numeric_limits<float>::quiet_NaN();
    return Dir(nan, nan, nan);
}

// The BSDF of a surface vertex towards `direction`, the path arriving along its ray.
WideRGB evaluate(ShadeContext const& vertex, Dir const& direction, float& density) {
    // The ray runs towards the vertex, so its negation points back to where the path came from.
    // The returned value includes the cosine at the vertex, which is why merging divides it out
    // again.
    Dir const wo = -vertex.ray.direction;
    BsdfComponents value;
    vertex.material->bsdf->transportedCos(vertex.bsdf, wo, Iterator<Dir const>(&direction), 1,
                                          Iterator<BsdfComponents>(&value), Iterator<float>(&density));
    return sumOf(value);
}

// The survival factor of a BSDF evaluation at a vertex: the roulette's probability as the tracer
// would have played it for that step.
float survival(VcmVertex const& r, WideRGB const& F, float const f) noexcept {
    // With a nonDeltaProb of 0.5, a largest F component of 0.2, f of 0.5 and an albedoBound of
    // 0.3, the ratio is 0.4 / 0.5 = 0.8; it exceeds the bound and is the result. MIN_PDF keeps an
    // f of zero from dividing by zero.
    return std::min(1.f, std::max(r.albedoBound, (F / r.nonDeltaProb).maxComponent() / std::max(f, MIN_PDF)));
}

// The density with which vertex x, left towards `outgoing`, would have sampled the direction back
// to its predecessor, times the roulette.
float reverseDensity(ShadeContext const& x, VcmVertex const& r, Dir const& outgoing) {
    // Other scatter kinds have no density to evaluate for a chosen direction, so the value stored
    // while tracing is used.
    if (r.scatter != VcmScatter::NON_DELTA) {
        return r.forwardPdf;
    }
    // The roles are swapped compared with evaluate: outgoing takes the place of the arriving side,
    // and the way back to the predecessor is the direction whose density is wanted.
    Dir const back = -x.ray.direction;
    BsdfComponents value;
    float f = 0.f;
    x.material->bsdf->transportedCos(x.bsdf, outgoing, Iterator<Dir const>(&back), 1, Iterator<BsdfComponents>(&value),
                                     Iterator<float>(&f));
    return f * survival(r, sumOf(value), f);
}

bool canScatterNonDelta(ShadeContext const& vertex, VcmVertex const& r) noexcept {
    // A vertex that passes can be evaluated without further null checks. The material is tested
    // before its bsdf is read, so the order of the conditions matters.
    return vertex.primitive && vertex.bsdf.metricsValid && vertex.material && vertex.material->bsdf &&
           r.scatter == VcmScatter::NON_DELTA && r.albedoBound > 0.f;
}

Rgb toLinearRgb(WideRGB const& color) noexcept {
    return Rgb::fromFloat4(linWideRGB2linRGBMatrix.transformPoint(color.toFloat4()));
}

// The light that an eye vertex's ray found, with a point and normal on it.
struct FoundLight {
    Abstract::Light const* light = nullptr;
    Pos point;
    Dir normal;
};

// Returns a null light when the hit surface does not emit, or when the ray escapes and the scene
// has no environment light. Callers must check the pointer before using the point and normal.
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
    if (lighting.sunLight) {
        float pdfA = 0.f;
        float pdfW = 0.f;
        // The reversed ray asks the sun what it would emit along this path. A black answer means
        // the ray missed the sun, and the environment takes over below.
        WideRGB const sun = lighting.sunLight->photonStats(x.time, Ray(found.point, -d), found.normal, pdfA, pdfW);
        if (anyPositive(sun)) {
            found.light = lighting.sunLight;
            return found;
        }
    }
    found.light = lighting.enviroLight;
    return found;
}

// A light outside the list gets 0. The area density of an emission hit on it then becomes 0 and
// its balance weight 1 / (0 + 1) = 1, which fits, since light sampling could not have chosen that
// light.
float selectionProbability(DirectLightingCore const& lighting, Abstract::Light const& light) noexcept {
    int const index = light.lightIndex;
    return index >= 0 && index < lighting.lightList.size() ? lighting.lightList[index].weight : 0.f;
}

} // namespace

// Weight of a path whose eye ray hit a light at vertex e, against the other techniques that could
// have made it. Both densities must be finite, and pdfA must already include the probability of
// selecting the light. A light seen directly by the camera, e = 0, keeps its full weight.
float VcmRenderer::emissionWeight(ThreadBuffer const& buffer, int const e, float const pdfA, float const pdfW) const {
    if (e == 0) {
        return 1.f;
    }
    VcmVertex const& r = buffer.eyePath.record(e);
    if (mode == VcmMode::PathTracing) {
        // Light sampling is the one competing technique here: a pdfA of 0.5 and a dVCM of 2 give 1
        // / (1 + 1) = 0.5.
        return 1.f / (pdfA * r.dVCM + 1.f);
    }
    if (misEnabled) {
        return 1.f / (pdfA * (r.dVC * pdfW + r.dVCM) + 1.f);
    }
    // Without the heuristic, techniques for a path of the same length share equally. At e = 1 this
    // gives 1/3, the same as connectionWeight gives for light sampling at e = 0 and for a camera
    // connection at l = 0, so the three add up to 1.
    return 1.f / float(e + 2);
}

// An e of -1 stands for the camera and an l of -1 for a sampled point on the light. The direction
// dir points from the light side to the eye side, a is the density of reaching the eye vertex from
// the light side, and b that of reaching the light-side vertex from the eye side. Passing dir the
// other way round would evaluate the wrong reverse densities.
float VcmRenderer::connectionWeight(ThreadBuffer const& buffer, int const e, int const l, float const a, float const b,
                                    Dir const& dir, EmitInfo const& emit) const {
    if (mode == VcmMode::LightTracing) {
        return 1.f;
    }
    if (mode == VcmMode::PathTracing) {
        return 1.f / (b / emit.pdfA + 1.f);
    }
    if (!misEnabled) {
        return 1.f / float(e + l + 4);
    }
    // The 1 is the technique being weighted, and it is counted on the eye side only. If the eye
    // terms add 0.5 and the light terms 0.5, the weight is 1 / (1.5 + 0.5) = 0.5.
    float eyeSum = 1.f;
    if (e != -1) {
        ShadeContext const& x = buffer.eyePath.vertex(e);
        VcmVertex const& xr = buffer.eyePath.record(e);
        float const reverse = reverseDensity(x, xr, -dir);
        eyeSum = (xr.eta + xr.dVCM + xr.dVC * reverse) * a + 1.f;
    }
    if (l == -1) {
        // A sampled light point has no vertex record, so its side reduces to the density of
        // hitting it by chance relative to that of choosing it.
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
    if (mode == VcmMode::PPM) {
        return 1.f;
    }
    // The w components of the photon's throughput and position carry partial sums for the weights,
    // not color or position. The connection terms take part in VCM mode only.
    float const m = mode == VcmMode::VCM ? (photon.throughput.w + xr.dVCM) / xr.eta + 1.f : 1.f;
    // F arrives already divided by nonDeltaProb, so survival, which would divide by it a second
    // time, is not used here.
    float const s = std::min(1.f, std::max(xr.albedoBound, F.maxComponent() / f));
    Dir const toLight = -photon.direction;
    float const reverse = reverseDensity(x, xr, toLight);
    return 1.f / (m + s * f * photon.position.w + xr.dVM * reverse);
}

// Returns what this sample adds to its own pixel. Connections to the camera land on other pixels,
// so they are splatted into the frame buffer along the way and are not part of the result. The
// light sub-path must be prepared first, because it also sets the time used for the eye sub-path.
WideRGB VcmRenderer::connectPaths(Pixel const pixel, ThreadBuffer& buffer) const {
    // Steps 1 to 3: the light sub-path (its time is the sample's); photon batches stop here.
    EmitInfo const emit = prepareLightPath(buffer);
    if (photonMapPending) {
        return WideRGB(0.f);
    }
    // Step 4: the eye sub-path.
    WideRGB betaE = prepareEyePath(pixel, buffer);
    WideRGB c(0.f);
    if (!anyPositive(betaE)) {
        return c;
    }

    DirectLightingCore const& lighting = *interface->directLightingCore;
    RaytracingCore const& raytracing = *interface->raytracingCore;
    float const t = buffer.time;
    // Covers both emission hits and light sampling, which are weighted against each other. The
    // remaining modes gather light by merging or by camera connections.
    bool const emission = mode == VcmMode::PathTracing || mode == VcmMode::BDPT || mode == VcmMode::VCM;
    bool const connects = mode == VcmMode::BDPT || mode == VcmMode::VCM;
    VcmHandler const& eye = buffer.eyePath;
    VcmHandler const& lightPath = buffer.lightPath;

    // The light sub-path's throughput at its vertex 0.
    WideRGB betaL0(0.f);
    if (lightPath.length > 0) {
        Dir const& d0 = lightPath.vertex(0).ray.direction;
        // A light at infinity has no finite normal and gets a factor of 1. For a cosine of 0.5, a
        // pdfA of 0.25 and a pdfW of 0.5, the throughput is the power times 0.5 / 0.125 = 4.
        float const cosLight = isFinite(emit.normal) ? std::abs(dot(emit.normal, d0)) : 1.f;
        betaL0 = emit.power * (cosLight / (emit.pdfA * emit.pdfW));
    }

    // Step 5: every eye vertex.
    for (int e = 0; e < eye.length; ++e) {
        ShadeContext const& x = eye.vertex(e);
        VcmVertex const& xr = eye.record(e);
        Dir const& d = x.ray.direction;

        // Steps 5a and 5b: the light the ray found, and its emission.
        if (emission) {
            FoundLight const found = lightSeenBy(x, lighting);
            if (found.light) {
                float pdfA = 0.f;
                float pdfW = 0.f;
                WideRGB const L = found.light->photonStats(t, Ray(found.point, -d), found.normal, pdfA, pdfW);
                // photonStats gives the density for this one light; the chance of picking the
                // light completes it and must be in place before the weight is computed.
                pdfA *= selectionProbability(lighting, *found.light);
                if (anyPositive(L)) {
                    c = c + L * betaE * emissionWeight(buffer, e, pdfA, pdfW);
                }
            }
        }

        bool const nonDelta = canScatterNonDelta(x, xr);
        Dir const N = nonDelta ? x.getShadingNormal() : Dir();

        // Step 5c: light sampling.
        if (nonDelta && emission) {
            Vector2 u;
            // The random id depends on e, so each eye vertex asks for its own dimension.
            x.sampler->getR2(randomIdAt(RandomId::EyeVolume, e), 1, &u);
            float probability = 0.f;
            Abstract::Light const* const light = chooseLightByPower(lighting.lightList, u.x, probability);
            EmittedPhoton photon;
            if (light) {
                light->emitPhoton(t, u, Vector2(DISC_CENTRE, DISC_CENTRE), photon);
            }
            float pdfA = 0.f;
            float pdfW = 0.f;
            WideRGB L(0.f);
            Pos lightPoint;
            Dir n;
            Pos const position = x.getPosition();
            if (light && light->isEnvironment()) {
                // Going back two scene diagonals against the emission direction gives a stand-off
                // origin for the ray; the distance itself does not enter the contribution.
                lightPoint = position - photon.direction * (2.f * raytracing.sceneDiagonal);
                n = nanDir();
                L = light->photonStats(t, Ray(lightPoint, photon.direction), photon.normal, pdfA, pdfW);
            } else if (light) {
                lightPoint = photon.position;
                n = photon.normal;
                // Only the emitted point is kept. The direction that emitPhoton drew leads
                // elsewhere, so emission and densities are evaluated again towards x.
                Dir const toX = normalize(position - lightPoint);
                L = light->photonStats(t, Ray(lightPoint, toX), n, pdfA, pdfW);
            }
            pdfA *= probability;
            if (light && pdfA > 0.f && pdfW > 0.f) {
                bool const atInfinity = light->isEnvironment();
                Dir const offset = lightPoint - position;
                float const distance = atInfinity ? INFINITE : length(offset);
                Dir const omega = atInfinity ? -photon.direction : offset / length(offset);
                bool const finiteNormal = isFinite(n);
                // Converts a density over directions at x into one over area at the light. A
                // cosine of 0.5 at distance 2 gives 0.5 / 4 = 0.125.
                float const gL = finiteNormal ? std::abs(dot(n, omega)) / (distance * distance) : 1.f;
                float f = 0.f;
                WideRGB const F = evaluate(x, omega, f);
                float const cosX = dot(N, omega);
                WideRGB contribution(0.f);
                float a = std::abs(cosX) * pdfW;
                if (cosX != 0.f) {
                    contribution = (F / xr.nonDeltaProb) * betaE * L / std::max(pdfA, MIN_PDF);
                }
                if (!atInfinity) {
                    // The sign is kept on purpose of the test below: a light point facing away
                    // from x makes the contribution negative, and it is dropped before a shadow
                    // ray is traced. The cosine at x is already inside F.
                    contribution = contribution * (-dot(n, omega) / (distance * distance));
                    a /= distance * distance;
                }
                if (anyPositive(contribution)) {
                    float ignored = 0.f;
                    // The shadow ray is the costly part, so it comes after the cheap rejections.
                    // The result scales the contribution, so an occluder may let part of the light
                    // through.
                    contribution = contribution * raytracing.shadowTransmission(&x, omega, RayType::BASE, distance, ignored);
                    if (anyPositive(contribution)) {
                        // The density with which the eye path would have hit this light point by
                        // its own scattering, including its roulette.
                        float const b = gL * survival(xr, F, f) * f;
                        EmitInfo const sampled{n, L, pdfA, pdfW};
                        c = c + contribution * connectionWeight(buffer, e, -1, a, b, -omega, sampled);
                    }
                }
            }
        }

        // Step 5c: merging with the previous batch's photons.
        if (nonDelta && merges() && !photons.empty()) {
            Pos const position = x.getPosition();
            float const world = worldRadiusAt(x);
            std::array<KdQueryResult, MAX_MERGED> found;
            int const k = photonTree.rangeQuery(Pos(position.x, position.y, position.z), world, found.data(),
                                                MAX_MERGED, 0);
            if (k > 0) {
                // With the query full, the photons stand for the disc out to the farthest kept one.
                float const discSquared = k == MAX_MERGED ? found[0].distanceSquared : world * world;
                // Density estimate over a disc: 1000 light paths and a squared radius of 0.01 give
                // 1 / (1000 * 3.1416 * 0.01), about 0.032.
                float const normalisation = 1.f / (lightPathsPerBatch * std::numbers::pi_v<float> * discSquared);
                WideRGB sum(0.f);
                for (int i = 0; i < k; ++i) {
                    VcmPhoton const& photon = photons[std::size_t(found[std::size_t(i)].index)];
                    Dir const omega = -photon.direction;
                    float f = 0.f;
                    WideRGB const Fi = evaluate(x, omega, f);
                    float const cosI = dot(N, omega);
                    // The cosine is divided out next, so a grazing zero has to be skipped first.
                    if (cosI == 0.f) {
                        continue;
                    }
                    WideRGB const G = (Fi / std::abs(cosI)) / xr.nonDeltaProb;
                    // Written as a negated comparison so that a NaN average is skipped as well.
                    if (!(G.average() > MIN_MERGE_FACTOR)) {
                        continue;
                    }
                    WideRGB const throughput(photon.throughput.r, photon.throughput.g, photon.throughput.b);
                    // Multiplying the cosine back in gives mergingWeight the factor in the form
                    // its roulette term needs.
                    sum = sum + G * throughput * mergingWeight(photon, x, xr, f, G * std::abs(cosI));
                }
                c = c + betaE * sum * normalisation;
            }
            if (mode == VcmMode::PPM) {
                return c;
            }
        } else if (nonDelta && mode == VcmMode::PPM) {
            // The first diffuse vertex ends a PPM sample, also without photons to merge.
            return c;
        }

        // Step 5d: the light sub-path's vertices.
        bool const camerasTurn = e == 0 && splats();
        // Camera connections do not depend on the eye vertex, so they run at e = 0 alone;
        // repeating them for later vertices would splat the same light several times. They run
        // even where x itself cannot scatter.
        if ((connects && nonDelta) || camerasTurn) {
            WideRGB betaL = betaL0;
            for (int i = 0; i < lightPath.length; ++i) {
                ShadeContext const& y = lightPath.vertex(i);
                VcmVertex const& yr = lightPath.record(i);
                // A purely specular vertex cannot be connected, but its step factor is still
                // applied below so that later vertices get the right throughput.
                if (yr.scatter != VcmScatter::DELTA) {
                    Dir const Ny = y.getShadingNormal();
                    if (connects && nonDelta) {
                        // Eye-light connection.
                        Dir const offset = y.getPosition() - x.getPosition();
                        float const distance = length(offset);
                        Dir const omega = offset / distance;
                        float fx = 0.f;
                        float fy = 0.f;
                        WideRGB const Fx = evaluate(x, omega, fx);
                        WideRGB const Fy = evaluate(y, -omega, fy);
                        float const cosX = std::abs(dot(N, omega));
                        float const cosY = std::abs(dot(Ny, omega));
                        if (cosX != 0.f && cosY != 0.f) {
                            // Both BSDF values already contain their cosines, so the inverse
                            // square of the distance is all that remains of the geometry term.
                            WideRGB contribution = (Fx / xr.nonDeltaProb) * betaE * (Fy / yr.nonDeltaProb) * betaL *
                                                   (1.f / (distance * distance));
                            if (anyPositive(contribution)) {
                                float ignored = 0.f;
                                contribution =
                                    contribution * raytracing.shadowTransmission(&x, omega, RayType::BASE, distance, ignored);
                                if (anyPositive(contribution)) {
                                    // b is the area density of reaching y from x, and a that of
                                    // reaching x from y. With a cosY of 0.5, distance 2, survival
                                    // 1 and an fx of 0.4, b is 0.125 * 0.4 = 0.05.
                                    float const b = cosY / (distance * distance) * survival(xr, Fx, fx) * fx;
                                    float const a = cosX / (distance * distance) * survival(yr, Fy, fy) * fy;
                                    c = c + contribution * connectionWeight(buffer, e, i, a, b, -omega, emit);
                                }
                            }
                        }
                    }
                    if (camerasTurn) {
                        connectToCamera(buffer, i, betaL, emit);
                    }
                }
                // Inside the loop betaL is the throughput arriving at vertex i, so the step is
                // applied only after that vertex has been used.
                betaL = betaL * yr.stepFactor;
            }
        }

        // Step 5e: on along the eye sub-path.
        betaE = betaE * xr.stepFactor;
    }
    return c;
}

// Joins light vertex i to the camera and splats the result at the pixel where the vertex appears,
// which is usually not the pixel being sampled. betaL is the throughput arriving at the vertex,
// before its own scattering.
void VcmRenderer::connectToCamera(ThreadBuffer const& buffer, int const i, WideRGB const& betaL,
                                  EmitInfo const& emit) const {
    ShadeContext const& y = buffer.lightPath.vertex(i);
    VcmVertex const& yr = buffer.lightPath.record(i);
    // A surface without a material for camera rays is invisible to the camera.
    if (!y.instance || !y.instance->getMaterial(y.primitive->materialId, RayType::DIRECT)) {
        return;
    }
    Abstract::PixelSampler& sampler = *y.sampler;
    Vector2 lens;
    sampler.getR2(RandomId::Camera, 1, &lens);
    Vector2 u;
    sampler.getR2(RandomId::Filter, 1, &u);
    Pos const position = y.getPosition();
    Ray cameraRay;
    Vector2 imagePosition;
    // Also fills cameraRay and imagePosition, which are used only after the response has proved
    // positive.
    WideRGB const W = interface->camera->sensorResponse(y.time, position, lens, cameraRay, imagePosition);
    if (!anyPositive(W)) {
        return;
    }
    Vector2 const offset = interface->imagePreFilter->sample(u);
    Pixel target;
    // The filter offset shifts the splat as it would a camera sample. Positions outside the splat
    // region are dropped before the BSDF is evaluated or a shadow ray traced.
    if (!Splatting::pixelAt(Vector2(imagePosition.x + offset.x, imagePosition.y + offset.y), splatRegion, target)) {
        return;
    }
    // The camera ray runs from the lens to the vertex, so the direction out of the vertex is its
    // negation.
    Dir const toCamera = -cameraRay.direction;
    float const distance = length(position - cameraRay.origin);
    float f = 0.f;
    WideRGB const F = evaluate(y, toCamera, f);
    Dir const Ny = y.getShadingNormal();
    float const cosY = std::abs(dot(Ny, toCamera));
    if (cosY == 0.f) {
        return;
    }
    float const g = cameraIsPerspective ? 1.f / (distance * distance) : 1.f;
    // The cosine contained in F is divided out and returns with the geometry factor, so it counts
    // once in the product.
    WideRGB contribution = (F / yr.nonDeltaProb) / cosY * W * betaL * (cosY * g);
    if (!anyPositive(contribution)) {
        return;
    }
    float ignored = 0.f;
    contribution =
        contribution * interface->raytracingCore->shadowTransmission(&y, toCamera, RayType::BASE, distance, ignored);
    if (!anyPositive(contribution)) {
        return;
    }
    float const b = cosY * W.w / (distance * distance);
    // There is no eye vertex, so a has no value; NaN is harmless because connectionWeight does not
    // read a when e is -1.
    float const w = connectionWeight(buffer, -1, i, std::numeric_limits<float>::quiet_NaN(), b, toCamera, emit);
    Splatting::add(*frameBuffer, target, toLinearRgb(contribution * w));
}

} // namespace Tessra

// The two sub-paths of a VCM sample: tracing them through the particle tracer, recording each
// step, and the one pass after tracing that computes the partial MIS sums at every vertex.
#include "renderer/components/cameras/Camera.h"
#include "renderer/components/directLighting/DirectLightingCore.h"
#include "renderer/components/randomSamplers/PixelSampler.h"
#include "renderer/components/renderers/VcmRenderer.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/denoising/ImagePreFilters.h"
#include "renderer/scene/materials/Material.h"
#include "renderer/scene/materials/bsdf/Bsdf.h"
#include "renderer/shading/LightPathStart.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Tessra {

namespace {

// Below this sum of lobe weights a light sub-path's last surface scatters nothing.
constexpr float MIN_SCATTERING = 1e-6f;
// The fallback of a perspective camera's pixel footprint.
constexpr float FOOTPRINT_FALLBACK = 3.f;

bool isFinite(Dir const& direction) noexcept {
    return std::isfinite(direction.x) && std::isfinite(direction.y) && std::isfinite(direction.z);
}

bool hasSurface(ShadeContext const& vertex) noexcept {
    return vertex.primitive && vertex.bsdf.metricsValid && vertex.material && vertex.material->bsdf;
}

float albedoBoundOf(BsdfContext const& metrics) noexcept {
    return std::max({metrics.deltaMax, metrics.scatterMax, metrics.deltaMean + metrics.scatterMean});
}

} // namespace

VcmHandler::VcmHandler(InternalInterface* const session, int const threadIndex, Flags<ContextFlag> const flags)
    : TracerHandlerParent(session, threadIndex, flags), mRecords(std::size_t(capacity())) {}

void VcmHandler::scattered(ParticleScatter const& step) noexcept {
    int const index = vertexCount() - 2;
    if (std::size_t(vertexCount()) > mRecords.size()) {
        mRecords.resize(std::size_t(vertexCount()));
    }
    VcmVertex& r = mRecords[std::size_t(index)];
    r.scatter = step.delta ? VcmScatter::DELTA : VcmScatter::NON_DELTA;
    r.stepFactor = step.weight / step.survival;
    r.forwardPdf = (step.delta ? 1.f : step.density) * step.survival;
    r.albedoBound = albedoBoundOf(vertex(index).bsdf);
}

void VcmHandler::pathEnded(ParticlePathEnd const reason, bool const deltaChosen) noexcept {
    if (std::size_t(vertexCount()) > mRecords.size()) {
        mRecords.resize(std::size_t(vertexCount()));
    }
    // A surface that scatters nothing, or a path cut while it was leaving by a delta lobe, counts
    // as delta: nothing may connect to it.
    bool const delta = reason == ParticlePathEnd::NO_SCATTERING ||
                       (deltaChosen && (reason == ParticlePathEnd::DEPTH || reason == ParticlePathEnd::ROULETTE));
    mRecords[std::size_t(vertexCount() - 1)].scatter = delta ? VcmScatter::DELTA : VcmScatter::NON_DELTA;
}

VcmRenderer::ThreadBuffer::ThreadBuffer(InternalInterface* const session, int const threadIndex)
    : eyePath(session, threadIndex, Flags<ContextFlag>()),
      lightPath(session, threadIndex, Flags<ContextFlag>(ContextFlag::LIGHT_PATH)),
      threadIndex(threadIndex) {}

float VcmRenderer::worldRadiusAt(ShadeContext const& vertex) const {
    Dir const normal = vertex.getShadingNormal();
    return interface->camera->pixelToWorldRatio(vertex.time, vertex.getPosition(), &normal, FOOTPRINT_FALLBACK) *
           radius;
}

float VcmRenderer::etaAt(ShadeContext const& vertex) const {
    if (lightPathsPerBatch == 0.f) {
        return 0.f;
    }
    float const world = worldRadiusAt(vertex);
    return lightPathsPerBatch * std::numbers::pi_v<float> * world * world;
}

VcmRenderer::EmitInfo VcmRenderer::prepareLightPath(ThreadBuffer& buffer) const {
    // Steps 1 to 5: a fresh root, the light chosen by power, its photon and the first ray.
    VcmHandler& path = buffer.lightPath;
    ShadeContext& root = path.restartPath();
    root.sampler = buffer.sampler;
    root.rayType = RayType::BASE;
    path.length = 0;
    // Path tracing with light sampling uses no light sub-path: only the sample's time is drawn.
    if (mode == VcmMode::PathTracing) {
        float time = 0.f;
        if (!motionBlurDisabled) {
            buffer.sampler->getR1(RandomId::Time, 1, &time);
        }
        buffer.time = time;
        return EmitInfo();
    }
    LightPathStart const start = startLightPath(interface->directLightingCore->lightList, root, motionBlurDisabled);
    buffer.time = root.time;
    EmitInfo emit;
    emit.normal = start.photon.normal;
    emit.power = start.photon.radiance;
    emit.pdfA = start.positionDensity;
    emit.pdfW = start.photon.emitPdf;
    if (!(start.weight.r != 0.f || start.weight.g != 0.f || start.weight.b != 0.f)) {
        return emit;
    }

    // Step 6: the tracer extends the path; the handler records every step.
    mLightTracer->tracePath(path, WideRGB(1.f));

    // Step 7: the usable vertices: a last vertex that reached nothing or scatters nothing goes.
    int length = path.vertexCount();
    ShadeContext const& last = path.vertex(length - 1);
    if (!hasSurface(last) || last.bsdf.deltaMean + last.bsdf.scatterMean < MIN_SCATTERING) {
        --length;
    }
    path.length = length;
    if (length == 0) {
        return emit;
    }

    // Steps 8 and 9: the start values of vertex 0 and the sums along the path.
    ShadeContext const& first = path.vertex(0);
    Dir const& d = first.ray.direction;
    float const t = first.hit.distance();
    float const cosHit = std::abs(dot(first.getShadingNormal(), d));
    bool const surfaceLight = isFinite(emit.normal);
    float const cosLight = surfaceLight ? std::abs(dot(emit.normal, d)) : 1.f;
    float const g = surfaceLight ? cosHit / (t * t) : cosHit;
    float const dVCM0 = 1.f / (emit.pdfW * g);
    float const dVC0 = cosLight / (emit.pdfA * emit.pdfW * cosHit);
    float const dVM0 = mode == VcmMode::VCM ? dVC0 / etaAt(first) : 0.f;
    finalizePath(path, dVCM0, dVC0, dVM0);

    // Step 10: the vertices as photons, with the throughput on arrival at each. A surface without
    // a non-delta part (clear glass, a mirror) keeps none: no eye vertex merges there, and a
    // diffuse vertex within the radius would count the light again that the path carries on.
    if (merges()) {
        WideRGB beta = emit.power * (cosLight / (emit.pdfA * emit.pdfW));
        for (int i = 0; i < length; ++i) {
            ShadeContext const& v = path.vertex(i);
            VcmVertex const& r = path.record(i);
            WideRGB const arriving = beta;
            beta = beta * r.stepFactor;
            if (!(r.nonDeltaProb > 0.f)) {
                continue;
            }
            VcmPhoton photon;
            photon.throughput = arriving;
            photon.throughput.w = r.dVCM;
            photon.direction = v.ray.direction;
            photon.direction.w = r.dVC;
            photon.position = v.getPosition();
            // The next batch merges the photon with its smaller disc: the terms of dVM that
            // weigh connections against merging grow as that disc's area shrinks.
            photon.position.w = r.dVM + r.dVMConnections * (1.f / photonEtaScale - 1.f);
            photon.normal = v.getShadingNormal();
            photon.normal.w = v.hit.distance();
            buffer.photons.push_back(photon);
        }
    }
    return emit;
}

WideRGB VcmRenderer::prepareEyePath(Pixel const pixel, ThreadBuffer& buffer) const {
    // Step 1: the image position, pre-filtered when antialiasing is on.
    Abstract::PixelSampler& sampler = *buffer.sampler;
    Vector2 position(float(pixel.x) + 0.5f, float(pixel.y) + 0.5f);
    if (antialiasingEnabled) {
        Vector2 u;
        sampler.getR2(RandomId::Filter, 1, &u);
        Vector2 const offset = interface->imagePreFilter->sample(u);
        position = Vector2(position.x + offset.x, position.y + offset.y);
    }
    buffer.imagePosition = position;

    // Steps 2 and 3: a fresh root and the camera ray.
    VcmHandler& path = buffer.eyePath;
    ShadeContext& root = path.restartPath();
    root.sampler = buffer.sampler;
    root.time = buffer.time;
    root.rayType = RayType::DIRECT;
    path.length = 0;
    Abstract::Camera const& camera = *interface->camera;
    Vector2 lens;
    sampler.getR2(RandomId::Camera, 1, &lens);
    float const time = buffer.time;
    WideRGB rayWeight;
    LimitedRay ray;
    camera.getRays(Iterator<float const>(&time), Iterator<Vector2 const>(&position), Iterator<Vector2 const>(&lens), 1,
                   Iterator<WideRGB>(&rayWeight), Iterator<LimitedRay>(&ray));
    root.ray = ray;
    if (!(rayWeight.r != 0.f || rayWeight.g != 0.f || rayWeight.b != 0.f)) {
        return WideRGB(0.f);
    }

    // Step 4: the importance along the ray, from the ray's own lens sample: with a finite lens
    // another sample would belong to another ray.
    Ray cameraRay;
    Vector2 seen;
    WideRGB const importance =
        camera.sensorResponse(time, ray.origin + ray.direction, lens, cameraRay, seen);
    float const cameraPdf = importance.w;
    if (!(cameraPdf > 0.f)) {
        return WideRGB(0.f);
    }

    // Steps 5 and 6: the tracer extends the path; a path whose camera ray hits something gets its
    // sums.
    if (maxEyeDepth > 0) {
        mEyeTracer->tracePath(path, WideRGB(1.f));
    }
    path.length = path.vertexCount();
    ShadeContext const& first = path.vertex(0);
    if (maxEyeDepth > 0 && hasSurface(first)) {
        float const t = first.hit.distance();
        float const g = cameraIsPerspective ? 1.f / (t * t) : 1.f;
        float const dVCM0 = 1.f / (std::abs(dot(first.getShadingNormal(), first.ray.direction)) * cameraPdf * g);
        finalizePath(path, dVCM0, 0.f, 0.f);
    }

    // Step 7: the camera weight.
    WideRGB weight = importance / cameraPdf;
    weight.w = 1.f;
    return weight;
}

void VcmRenderer::finalizePath(VcmHandler& path, float const dVCM0, float const dVC0, float const dVM0) const {
    int const length = path.length;
    if (length == 0) {
        return;
    }
    // Steps 1 and 2: vertex 0's start values; every surface vertex's lobe choice and merging
    // normalisation.
    VcmVertex& start = path.record(0);
    start.dVCM = dVCM0;
    start.dVC = dVC0;
    start.dVM = dVM0;
    start.dVMConnections = dVM0;
    for (int j = 0; j < length; ++j) {
        ShadeContext const& v = path.vertex(j);
        VcmVertex& r = path.record(j);
        if (hasSurface(v)) {
            BsdfContext const& metrics = v.bsdf;
            float const sum = metrics.deltaMean + metrics.scatterMean;
            r.nonDeltaProb = sum > 0.f ? metrics.scatterMean / sum : 0.f;
            r.eta = etaAt(v);
        } else {
            r.nonDeltaProb = 0.f;
            r.eta = 0.f;
        }
    }
    // Step 4 first: the last vertex never scattered, so its bound comes from its own metrics.
    ShadeContext const& last = path.vertex(length - 1);
    if (hasSurface(last)) {
        path.record(length - 1).albedoBound = albedoBoundOf(last.bsdf);
    }

    // Step 3: the sums of vertex j from those of its predecessor p.
    bool const vcm = mode == VcmMode::VCM;
    for (int j = 1; j < length; ++j) {
        ShadeContext const& p = path.vertex(j - 1);
        ShadeContext const& v = path.vertex(j);
        VcmVertex const& pr = path.record(j - 1);
        VcmVertex& r = path.record(j);
        Dir const& d = v.ray.direction;
        float const cosP = std::abs(dot(p.getShadingNormal(), d));
        float cosJ = 1.f;
        float s = 1.f;
        if (hasSurface(v)) {
            float const t = v.hit.distance();
            cosJ = std::abs(dot(v.getShadingNormal(), d));
            s = 1.f / (t * t);
        }
        float reverse = pr.forwardPdf;
        if (pr.scatter == VcmScatter::NON_DELTA) {
            Dir const back = -p.ray.direction;
            BsdfComponents value;
            float f = 0.f;
            p.material->bsdf->transportedCos(p.bsdf, d, Iterator<Dir const>(&back), 1, Iterator<BsdfComponents>(&value),
                                             Iterator<float>(&f));
            WideRGB const F = value.diffuse + value.translucency + value.reflect + value.refract;
            float const q = std::min(1.f, std::max(pr.albedoBound, (F / pr.nonDeltaProb).maxComponent() /
                                                                        std::max(f, 1e-6f)));
            reverse = f * q;
        }
        float const area = pr.forwardPdf * cosJ * s;
        float const G = cosP * s / area;
        // dVM weighs the other techniques against merging at this vertex, whose disc differs from
        // the predecessor's where the pixel footprint does: the terms carried over from p were
        // relative to merging at p and scale by eta_p / eta_j, the connection at p by 1 / eta_j.
        float const etaRatio = pr.eta > 0.f && r.eta > 0.f ? pr.eta / r.eta : 1.f;
        if (pr.scatter == VcmScatter::DELTA) {
            r.dVCM = 0.f;
            r.dVC = pr.dVC * G * reverse;
            r.dVM = pr.dVM * G * reverse * etaRatio;
            r.dVMConnections = pr.dVMConnections * G * reverse * etaRatio;
        } else {
            float const m = vcm && r.eta > 0.f ? pr.dVCM / r.eta : 0.f;
            r.dVCM = 1.f / area;
            r.dVC = G * (pr.dVC * reverse + pr.dVCM + pr.eta);
            r.dVM = G * (etaRatio * (pr.dVM * reverse + 1.f) + m);
            r.dVMConnections = G * (etaRatio * pr.dVMConnections * reverse + m);
        }
    }
}

} // namespace Tessra

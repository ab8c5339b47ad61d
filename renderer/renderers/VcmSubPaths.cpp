// The two sub-paths of a VCM sample: tracing them through the particle tracer, recording each
// step, and the one pass after tracing that computes the partial MIS sums at every vertex.
#include "base/math/MathConstants.h"
#include "renderer/cameras/Camera.h"
#include "renderer/denoising/ImagePreFilters.h"
#include "renderer/directLighting/IFrameLights.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/renderers/VcmRenderer.h"
#include "renderer/scene/materialModel/Bsdf.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/shading/LightPathStart.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

// Below this sum of lobe weights a light sub-path's last surface scatters nothing.
constexpr float MIN_SCATTERING = 1e-6f;
// The fallback of a perspective camera's pixel footprint.
constexpr float FOOTPRINT_FALLBACK = 3.f;

bool hasSurface(ShadeContext const& vertex) noexcept {
    return vertex.primitive && vertex.bsdf.metricsValid && vertex.material && vertex.material->bsdf;
}

float albedoBoundOf(BsdfContext const& metrics) noexcept {
    return std::max({metrics.deltaMax, metrics.scatterMax, metrics.deltaMean + metrics.scatterMean});
}

} // namespace

VcmHandler::VcmHandler(SolverParts const& parts, int const threadIndex, Flags<ContextFlag> const flags)
    : TracerHandlerParent(parts, threadIndex, flags), mRecords(std::size_t(capacity())) {}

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

VcmRenderer::ThreadBuffer::ThreadBuffer(SolverParts const& parts, int const threadIndex)
    : eyePath(parts, threadIndex, Flags<ContextFlag>()),
      lightPath(parts, threadIndex, Flags<ContextFlag>(ContextFlag::LIGHT_PATH)),
      threadIndex(threadIndex) {}

float VcmRenderer::worldRadiusAt(ShadeContext const& vertex) const {
    Dir const normal = vertex.getShadingNormal();
    return parts().solver.shading.camera->pixelToWorldRatio(vertex.time, vertex.getPosition(), &normal,
                                                            FOOTPRINT_FALLBACK) *
           mRadius;
}

float VcmRenderer::etaAt(ShadeContext const& vertex) const {
    if (mLightPathsPerBatch == 0.f) {
        return 0.f;
    }
    float const world = worldRadiusAt(vertex);
    return mLightPathsPerBatch * Math::PI * world * world;
}

VcmRenderer::EmitInfo VcmRenderer::prepareLightPath(ThreadBuffer& buffer) const {
    // A fresh root, the light chosen by power, its photon and the first ray.
    VcmHandler& path = buffer.lightPath;
    ShadeContext& root = path.restartPath();
    root.sampler = buffer.sampler;
    root.rayType = RayType::BASE;
    path.length = 0;
    // Path tracing with light sampling uses no light sub-path: only the sample's time is drawn.
    if (mMode == VcmMode::PathTracing) {
        float time = 0.f;
        if (!motionBlurDisabled) {
            buffer.sampler->getR1(RandomId::Time, 1, &time);
        }
        buffer.time = time;
        return EmitInfo();
    }
    LightPathStart const start = startLightPath(parts().solver.lights->pathLights(), root, motionBlurDisabled);
    buffer.time = root.time;
    EmitInfo emit;
    emit.normal = start.photon.normal;
    emit.power = start.photon.radiance;
    emit.pdfA = start.positionDensity;
    emit.pdfW = start.photon.emitPdf;
    if (!(start.weight.r != 0.f || start.weight.g != 0.f || start.weight.b != 0.f)) {
        return emit;
    }

    // The tracer extends the path; the handler records every step.
    mLightTracer->tracePath(path, WideRGB(1.f));

    // The usable vertices: a last vertex that reached nothing or scatters nothing goes.
    int length = path.vertexCount();
    ShadeContext const& last = path.vertex(length - 1);
    if (!hasSurface(last) || last.bsdf.deltaMean + last.bsdf.scatterMean < MIN_SCATTERING) {
        --length;
    }
    path.length = length;
    if (length == 0) {
        return emit;
    }

    // The start values of vertex 0 and the sums along the path.
    ShadeContext const& first = path.vertex(0);
    Dir const& d = first.ray.direction;
    float const t = first.hit.distance();
    float const cosHit = std::abs(dot(first.getShadingNormal(), d));
    bool const surfaceLight = isFinite(emit.normal);
    float const cosLight = emit.cosineAlong(d);
    float const g = surfaceLight ? cosHit / (t * t) : cosHit;
    float const dVCM0 = 1.f / (emit.pdfW * g);
    float const dVC0 = cosLight / (emit.pdfA * emit.pdfW * cosHit);
    float const dVM0 = mMode == VcmMode::VCM ? dVC0 / etaAt(first) : 0.f;
    finalizePath(path, dVCM0, dVC0, dVM0);

    if (merges()) {
        keepPhotons(buffer, emit);
    }
    return emit;
}

void VcmRenderer::keepPhotons(ThreadBuffer& buffer, EmitInfo const& emit) const {
    // The vertices as photons, with the throughput on arrival at each. A surface without a
    // non-delta part (clear glass, a mirror) keeps none: no eye vertex merges there, and a diffuse
    // vertex within the radius would count the light again that the path carries on.
    VcmHandler const& path = buffer.lightPath;
    WideRGB beta = emit.throughputAlong(path.vertex(0).ray.direction);
    for (int i = 0; i < path.length; ++i) {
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
        // The next batch merges the photon with its smaller disc: the terms of dVM that weigh
        // connections against merging grow as that disc's area shrinks.
        photon.position.w = r.dVM + r.dVMConnections * (1.f / mPhotonEtaScale - 1.f);
        photon.normal = v.getShadingNormal();
        photon.normal.w = v.hit.distance();
        buffer.photons.push_back(photon);
    }
}

WideRGB VcmRenderer::prepareEyePath(Pixel const pixel, ThreadBuffer& buffer) const {
    // The image position, pre-filtered when antialiasing is on.
    Abstract::PixelSampler& sampler = *buffer.sampler;
    Vector2 position(float(pixel.x) + 0.5f, float(pixel.y) + 0.5f);
    if (antialiasingEnabled) {
        Vector2 u;
        sampler.getR2(RandomId::Filter, 1, &u);
        Vector2 const offset = parts().solver.imagePreFilter->sample(u);
        position = Vector2(position.x + offset.x, position.y + offset.y);
    }
    buffer.imagePosition = position;

    // A fresh root and the camera ray.
    VcmHandler& path = buffer.eyePath;
    ShadeContext& root = path.restartPath();
    root.sampler = buffer.sampler;
    root.time = buffer.time;
    root.rayType = RayType::DIRECT;
    path.length = 0;
    Abstract::Camera const& camera = *parts().solver.shading.camera;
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

    // The importance along the ray, from the ray's own lens sample: with a finite lens
    // another sample would belong to another ray.
    Ray cameraRay;
    Vector2 seen;
    WideRGB const importance = camera.sensorResponse(time, ray.origin + ray.direction, lens, cameraRay, seen);
    float const cameraPdf = importance.w;
    if (!(cameraPdf > 0.f)) {
        return WideRGB(0.f);
    }

    // The tracer extends the path; a path whose camera ray hits something gets its
    // sums.
    if (mMaxEyeDepth > 0) {
        mEyeTracer->tracePath(path, WideRGB(1.f));
    }
    path.length = path.vertexCount();
    ShadeContext const& first = path.vertex(0);
    if (mMaxEyeDepth > 0 && hasSurface(first)) {
        float const t = first.hit.distance();
        float const g = cameraIsPerspective() ? 1.f / (t * t) : 1.f;
        float const dVCM0 = 1.f / (std::abs(dot(first.getShadingNormal(), first.ray.direction)) * cameraPdf * g);
        finalizePath(path, dVCM0, 0.f, 0.f);
    }

    // The camera weight.
    WideRGB weight = importance / cameraPdf;
    weight.w = 1.f;
    return weight;
}

void VcmRenderer::finalizePath(VcmHandler& path, float const dVCM0, float const dVC0, float const dVM0) const {
    int const length = path.length;
    if (length == 0) {
        return;
    }
    // Vertex 0's start values; every surface vertex's lobe choice and merging normalisation.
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
    // The last vertex never scattered, so its bound comes from its own metrics.
    ShadeContext const& last = path.vertex(length - 1);
    if (hasSurface(last)) {
        path.record(length - 1).albedoBound = albedoBoundOf(last.bsdf);
    }

    // The sums of each vertex from those of its predecessor (VcmVertex::continueSums).
    bool const fullVcm = mMode == VcmMode::VCM;
    for (int j = 1; j < length; ++j) {
        path.record(j).continueSums(path.record(j - 1), path.vertex(j - 1), path.vertex(j), fullVcm);
    }
}

} // namespace Tessra

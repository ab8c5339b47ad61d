#include "base/color/ColorTransform.h"
#include "renderer/cameras/Camera.h"
#include "renderer/denoising/ImagePreFilters.h"
#include "renderer/directLighting/DirectLightingCore.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/lights/ColorPdf.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/randomSamplers/RandomSampler.h"
#include "renderer/renderers/PathtracingRenderer.h"
#include "renderer/stats/Stats.h"

#include <exception>

namespace Tessra {

namespace {

// The particle tracer's test of a weight that starts no path.
bool startsNoPath(WideRGB const& weight) noexcept {
    return !(weight.r != 0.f || weight.g != 0.f || weight.b != 0.f);
}

} // namespace

PathtracingHandler::PathtracingHandler(PathtracingRenderer* const renderer, SolverParts const& parts,
                                       int const threadIndex, Flags<ContextFlag> const flags)
    : TracerHandlerParent(parts, threadIndex, flags),
      renderer(renderer),
      mRandomSampler(*parts.randomSampler),
      mOut(SampleOutput::of(parts, parts.frameBuffer->film())) {}

PathtracingHandler::~PathtracingHandler() {
    if (std::uncaught_exceptions() > 0) {
        renderer->sequencer().abandon();
    } else {
        renderer->sequencer().wakeAll();
    }
}

WideRGB PathtracingHandler::prepareNewPath(long long const pathIndex) {
    // A fresh root for the camera ray.
    ShadeContext& root = restartPath();
    root.rayType = RayType::DIRECT;
    mRadiance = WideRGB(0.f);

    // Wait for the pixel's previous sample; a run that ended turns the path away.
    PixelVisitOrder::Visit const visit = renderer->visitOrder()(pathIndex);
    if (!renderer->sequencer().enter(visit.pixel, visit.sample, *parts.runState)) {
        return WideRGB(0.f);
    }
    mSlot = visit.pixel;
    mSample = visit.sample;
    // The pass count grows when the last path of a pass starts.
    if ((pathIndex + 1) % renderer->pixels().size() == 0) {
        mOut.stats.add(Statistic::PASSES, 0);
    }

    // The pixel's sampler, moved on to this sample.
    mPixel = renderer->pixels()[std::int32_t(mSlot)];
    Abstract::PixelSampler* const sampler = mRandomSampler.getPixelSampler(mPixel.x, mPixel.y);
    root.sampler = sampler;
    sampler->nextPass();

    // Shutter time, pre-filtered image position, lens sample and the camera ray.
    float time = 0.f;
    if (!renderer->motionBlurDisabled) {
        sampler->getR1(RandomId::Time, 1, &time);
    }
    root.time = time;
    Vector2 u;
    sampler->getR2(RandomId::Filter, 1, &u);
    Vector2 const offset = mOut.preFilter.sample(u);
    Vector2 const position(float(mPixel.x) + 0.5f + offset.x, float(mPixel.y) + 0.5f + offset.y);
    Vector2 lens;
    sampler->getR2(RandomId::Camera, 1, &lens);
    WideRGB weight;
    LimitedRay ray;
    mOut.camera.getRays(Iterator<float const>(&time), Iterator<Vector2 const>(&position),
                        Iterator<Vector2 const>(&lens), 1, Iterator<WideRGB>(&weight), Iterator<LimitedRay>(&ray));
    root.ray = ray;
    mOut.stats.add(Statistic::SAMPLES, threadIndex);

    // The tracer starts no path of black weight, so its black sample is added here.
    if (startsNoPath(weight)) {
        accumulate(Rgb());
    }
    return weight;
}

bool PathtracingHandler::processVertex(WideRGB const& weight) {
    ShadeContext const& vertex = currentVertex();
    DirectLightingCore const& lighting = *parts.directLighting;
    WideRGB emitted;
    switch (vertex.hitType()) {
    case HitType::SURFACE:
        emitted = lighting.emittedFromPrimitive(vertex).color;
        break;
    case HitType::ENVIRONMENT:
        emitted = lighting.emittedFromEnviro(vertex, 0.f, true).color;
        break;
    default:
        // A scattering point inside a medium emits nothing here.
        return true;
    }
    // Emission counts at full value at every vertex: no light sampling competes with it.
    mRadiance = mRadiance + weight * emitted;
    return true;
}

void PathtracingHandler::finishPath() {
    accumulate(Rgb::fromFloat4(linWideRGB2linRGBMatrix.transformPoint(mRadiance.toFloat4())));
}

void PathtracingHandler::accumulate(Rgb const& color) {
    mOut.film.accumulate(mPixel, color, 1.f, 1.f, nullptr);
    renderer->sequencer().leave(mSlot, mSample);
}

AccumulationGate::SharedHold PathtracingHandler::enterChunk() const {
    return mOut.film.holdForChunk();
}

} // namespace Tessra

#include "base/color/ColorTransform.h"
#include "base/string/StringUtils.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/cameras/Camera.h"
#include "renderer/denoising/ImagePreFilters.h"
#include "renderer/directLighting/IFrameLights.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/lights/EmittedPhoton.h"
#include "renderer/lights/Light.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/renderers/CameraConnection.h"
#include "renderer/renderers/LightTracerRenderer.h"
#include "renderer/renderers/Splatting.h"
#include "renderer/scene/materialModel/Bsdf.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/shading/LightPathStart.h"
#include "renderer/stats/Stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace Tessra {

namespace {

// The particle tracer's test of a weight that starts no path.
bool startsNoPath(WideRGB const& weight) noexcept {
    return !(weight.r != 0.f || weight.g != 0.f || weight.b != 0.f);
}

Rgb toLinearRgb(WideRGB const& color) noexcept {
    return Rgb::fromFloat4(linWideRGB2linRGBMatrix.transformPoint(color.toFloat4()));
}

} // namespace

LightTracerHandler::LightTracerHandler(LightTracerRenderer* const renderer, SolverParts const& parts,
                                       int const threadIndex, Flags<ContextFlag> const flags)
    : TracerHandlerParent(parts, threadIndex, flags),
      renderer(renderer),
      mOut(SampleOutput::of(parts, renderer->film())),
      mLights(*parts.lights),
      mEmissionPoint(parts.shading, threadIndex),
      mSplats(renderer->splatOrder()) {}

LightTracerHandler::~LightTracerHandler() {
    renderer->samplerSequence().taskEnded();
}

void LightTracerHandler::report(std::int64_t const pathNumber) {
    if (mProgressTimer.due()) {
        std::int64_t const image = renderer->imagePixelCount();
        // Progress counts against the frame's path budget, so that a region render reaches 1.
        renderer->setProgress(pathNumber, renderer->pathBudget(), float(pathNumber % image) / float(image));
        int const passLimit = renderer->budget().passLimit;
        int const total = passLimit != 0 ? passLimit + renderer->passesAtStart : 0;
        if (parts.logger) {
            parts.logger->log(
                LogMessage(LogMessage::Type::Progress,
                           Str::getRenderPassMessage(int(mOut.stats.getStatistic(Statistic::PASSES)), total)));
        }
    }
}

WideRGB LightTracerHandler::prepareNewPath(long long const pathIndex) {
    LightTracerRenderer& owner = *renderer;

    // The path's number is its index in the run, whose chunk's splats the worker holds
    // from its first path on; a pass is one path per pixel of the whole image.
    std::int64_t const number = pathIndex;
    if (number % owner.chunkPaths() == 0) {
        mSplats.enter(number / owner.chunkPaths());
    }
    mSplats.countPath();
    if ((number + 1) % owner.imagePixelCount() == 0) {
        mOut.stats.add(Statistic::PASSES, 0);
    }
    // The reporting worker's progress.
    if (mIsReportingWorker) {
        report(number);
    }

    // A fresh root with the path's sampler, once the sampler's previous path is done.
    ShadeContext& root = restartPath();
    root.rayType = RayType::DIRECT;
    mSlot = LightTracerRenderer::samplerSlot(number);
    mSample = std::uint64_t(number / LightTracerRenderer::SAMPLER_COUNT);
    if (!owner.samplerSequence().enter(mSlot, mSample, *parts.runState)) {
        return WideRGB(0.f);
    }
    mHoldsSampler = true;
    Abstract::PixelSampler& sampler = owner.sampler(mSlot);
    root.sampler = &sampler;
    sampler.nextPass();

    // Shutter time, the light, its photon and the path's first ray (startLightPath). A light that
    // emits nothing, or a photon it could not have drawn, starts no path.
    LightPathStart const start = startLightPath(mLights.pathLights(), root, owner.motionBlurDisabled);
    if (startsNoPath(start.weight)) {
        releaseSampler();
        return WideRGB(0.f);
    }

    // What the camera sees of the emission point itself.
    connectEmission(start.photon, *start.light, start.positionDensity);
    mOut.stats.add(Statistic::SAMPLES, threadIndex);
    return start.weight;
}

void LightTracerHandler::connectEmission(EmittedPhoton const& photon, Abstract::Light const& light,
                                         float const positionDensity) {
    ShadeContext const& root = currentVertex();
    CameraDraws const draws = CameraDraws::from(*root.sampler);
    // A light without a surface (at infinity) has no point the camera could see.
    if (!isFinite(photon.normal)) {
        return;
    }
    std::optional<CameraConnection> const camera =
        connectToCamera(mOut.camera, mOut.preFilter, renderer->splatRegion(), draws, root.time, photon.position);
    if (!camera) {
        return;
    }

    // The shadow ray leaves a blank point at the photon's position towards the camera.
    mEmissionPoint.hit.setPosition(photon.position);
    mEmissionPoint.sampler = root.sampler;
    mEmissionPoint.time = root.time;
    float ignored = 0.f;
    WideRGB const transmission = parts.shading.raytracingCore->shadowTransmission(
        &mEmissionPoint, camera->toCamera, RayType::BASE, camera->distance, ignored);
    if (!anyPositive(transmission)) {
        return;
    }

    // Seen through semi-transparent surfaces the emission is dimmed like any other connection.
    float lightDensity = 0.f;
    float emitDensity = 0.f;
    WideRGB const emitted =
        light.photonStats(root.time, Ray(photon.position, camera->toCamera), photon.normal, lightDensity, emitDensity);
    float const falloff = camera->falloff(renderer->cameraIsPerspective());
    float const scale = std::abs(dot(photon.normal, camera->toCamera)) * falloff / positionDensity;
    Splatting::add(mOut.film, camera->pixel, toLinearRgb(transmission * emitted * camera->importance * scale));
}

bool LightTracerHandler::processVertex(WideRGB const& weight) {
    ShadeContext const& vertex = currentVertex();
    Abstract::Material const* const material = vertex.material;
    if (!vertex.primitive || !vertex.bsdf.metricsValid || !material || !material->bsdf) {
        return true;
    }
    // The camera's view of the hit.
    CameraDraws const draws = CameraDraws::from(*vertex.sampler);
    std::optional<CameraConnection> const camera =
        connectToCamera(mOut.camera, mOut.preFilter, renderer->splatRegion(), draws, vertex.time, vertex.getPosition());
    if (!camera) {
        return true;
    }

    // The BSDF from the light's side towards the camera.
    Dir const toCamera = camera->toCamera;
    BsdfComponents value;
    float density = 0.f;
    material->bsdf->transportedCos(vertex.bsdf, -vertex.ray.direction, Iterator<Dir const>(&toCamera), 1,
                                   Iterator<BsdfComponents>(&value), Iterator<float>(&density));
    WideRGB const transported = value.sum();
    Dir const& arriving = vertex.ray.direction;
    if (dot(arriving, vertex.getShadingNormal()) == 0.f || dot(arriving, vertex.getGeometryNormal()) == 0.f ||
        !(transported.average() > 0.f)) {
        return true;
    }

    // Visibility, then the splat.
    float ignored = 0.f;
    WideRGB const transmission =
        parts.shading.raytracingCore->shadowTransmission(&vertex, toCamera, RayType::BASE, camera->distance, ignored);
    if (!anyPositive(transmission)) {
        return true;
    }
    float const falloff = camera->falloff(renderer->cameraIsPerspective());
    Splatting::add(mOut.film, camera->pixel,
                   toLinearRgb(transmission * transported * (weight * falloff) * camera->importance));
    return true;
}

void LightTracerHandler::finishPath() {
    releaseSampler();
}

void LightTracerHandler::releaseSampler() {
    if (mHoldsSampler) {
        renderer->samplerSequence().leave(mSlot, mSample);
        mHoldsSampler = false;
    }
}

AccumulationGate::SharedHold LightTracerHandler::enterChunk() const {
    return mOut.film.holdForChunk();
}

} // namespace Tessra

#include "renderer/renderers/AbstractRenderer.h"

#include "base/color/ColorTransform.h"
#include "renderer/api/IStats.h"
#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/frame/FrameView.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/renderElements/RenderElement.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/shading/ShadingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/shadingContext/ShadeResult.h"
#include "renderer/shadingContext/TextureCache.h"
#include "renderer/stats/Stats.h"

#include <cmath>
#include <limits>

namespace Tessra::Abstract {

namespace {

// A sample clamp below this is no clamp.
constexpr float MIN_SAMPLE_CLAMP = 1e-6f;
// A hit at least this transparent in every channel does not count for alpha.
constexpr float PASS_THROUGH_TRANSPARENCY = 0.999999f;

bool isBlack(WideRGB const& weight) noexcept {
    // A channel that is not a number counts as lit.
    return !(weight.r > 0.f || std::isnan(weight.r)) && !(weight.g > 0.f || std::isnan(weight.g)) &&
           !(weight.b > 0.f || std::isnan(weight.b));
}

// A fresh primary context for a camera ray: no parent, depth 0, nothing hit, ray type "direct",
// every per-path field at its initial value.
void startPrimaryContext(ShadeContext& context, PathContext const& path, LimitedRay const& ray, float const weight) {
    context.rayDepth = 0;
    context.parent = nullptr;
    context.primitive = nullptr;
    context.material = nullptr;
    context.group = nullptr;
    context.instance = nullptr;
    context.transparency = WideRGB();
    context.interpolatedNormal = Dir();
    context.hit = HitGeometry();
    context.ray = ray;
    context.parts = ShadingParts::of(path.interface);
    context.sampler = path.sampler;
    context.time = path.time;
    context.threadId = path.threadIndex;
    context.flags = Flags<ContextFlag>();
    context.rayType = RayType::DIRECT;
    context.weight = weight;
    context.rayPdf = ShadeContext::UNSAMPLED_RAY_PDF;
    context.media = MediumStack();
    context.throughput = WideRGB(1.f, 1.f, 1.f);
    context.throughput.w = 1.f;
    context.bsdf = BsdfContext();
    context.scatterBehind = false;
    context.cachedLights.newPoint();
}

// Media and BSDF metrics of a hit found by the renderer itself, as the shading core prepares them.
void prepareHit(ShadeContext& context) {
    context.media.resolveMedia(context, nullptr, nullptr, nullptr, false);
    Material const* const material = context.material;
    if (!context.bsdf.metricsValid && material && material->bsdf) {
        TextureCache cache;
        material->bsdf->getMetrics(context, cache);
        context.bsdf.geometryNormal = context.getGeometryNormal();
        context.bsdf.shadingNormal = context.getShadingNormal();
        context.bsdf.metricsValid = true;
    }
}

void scaleResult(ShadeResult& result, WideRGB const& weight) noexcept {
    result.shadows = result.shadows * weight;
    result.emission = result.emission * weight;
    result.customShading = result.customShading * weight;
    for (int k = 0; k < ShadeResult::COMPONENT_COUNT; ++k) {
        result.indirect[k] = result.indirect[k] * weight;
        result.direct[k] = result.direct[k] * weight;
    }
    result.visibleDiffuse = result.visibleDiffuse * weight;
    result.hybridColor = result.hybridColor * weight;
    result.volumetricDirect = result.volumetricDirect * weight;
    result.volumetricIndirect = result.volumetricIndirect * weight;
}

} // namespace

Renderer::Renderer(FrameView* const session)
    : region(session->settings->getRenderRegion()),
      interface(session),
      shadingEnabled(false),
      antialiasingEnabled(false),
      motionBlurDisabled(false),
      sampleClamp(std::numeric_limits<float>::infinity()),
      passesAtStart(0),
      renderMaskActive(false),
      renderMaskBlack(false),
      importance(region) {
    Settings const& settings = *session->settings;
    shadingEnabled = settings.value<SettingId::ShadingEnable>();
    antialiasingEnabled = settings.value<SettingId::ShadingEnableAa>();
    motionBlurDisabled = settings.value<SettingId::ShadingDisableMotionBlur>();

    Scene const* const scene = session->scene;
    renderMaskActive = scene && scene->renderMask.isInForce();
    passesAtStart = std::int32_t(session->stats->getStatistic(Statistic::PASSES));
    if (renderMaskActive) {
        renderMaskBlack = scene->blackOutsideMask;
        if (!renderMaskBlack) {
            maskedChannels = session->frameBuffer->getAllChannels(GetRegionFlags::PARALLEL, Bucket());
        }
    }

    float const clamp = settings.value<SettingId::ShadingFbSampleClamp>();
    if (clamp >= MIN_SAMPLE_CLAMP) {
        sampleClamp = clamp / session->colorMapping.matrixScale;
    }
}

Renderer::~Renderer() = default;

Renderer::ElementValues Renderer::makeElementValues() const {
    int count = interface->renderElements.size();
    if (FrameBuffer const* const frameBuffer = interface->frameBuffer) {
        count = std::max(count, frameBuffer->userElements.size() + frameBuffer->internalElements.size());
    }
    ElementValues values(count);
    for (int j = 0; j < count; ++j) {
        values[j] = Rgb();
    }
    return values;
}

Rgb Renderer::clampSample(Rgb const& color) const noexcept {
    float const mean = color.average();
    if (sampleClamp > mean || sampleClamp == std::numeric_limits<float>::infinity()) {
        return color;
    }
    return color * (sampleClamp / mean);
}

void Renderer::traceGeometry(ShadeContext& context) const {
    if (interface->raytracingCore->intersect(context)) {
        prepareHit(context);
    }
}

void Renderer::passThroughForAlpha(ShadeContext& context, float& transparency) const {
    RaytracingCore const& raytracing = *interface->raytracingCore;
    while (context.primitive) {
        WideRGB const& seen = context.transparency;
        bool const opaqueSomewhere = seen.r < PASS_THROUGH_TRANSPARENCY || seen.g < PASS_THROUGH_TRANSPARENCY ||
                                     seen.b < PASS_THROUGH_TRANSPARENCY;
        if (opaqueSomewhere && context.material && context.material->countsAsSurface) {
            return;
        }
        Pos const position = context.hit.position();
        float const offset = std::sqrt(position.x * position.x + position.y * position.y + position.z * position.z) *
                             raytracing.shadowBias();
        context.ray.tNear = context.hit.distance() + offset;
        context.primitive = nullptr;
        context.material = nullptr;
        context.bsdf.metricsValid = false;
        context.cachedLights.newPoint();
        if (raytracing.intersect(context)) {
            prepareHit(context);
        }
    }
    transparency = 1.f;
}

void Renderer::evaluateElements(ShadeContext const& context, ShadeResult const& result, ElementValues& values,
                                int const sampleIndex) const {
    Array<SharedPtr<RenderElement>> const& elements = interface->renderElements;
    int const count = std::min(elements.size(), values.size());
    for (int j = 0; j < count; ++j) {
        RenderElement* const element = elements[j].get();
        bool const evaluated =
            element && !element->isVirtual() && (sampleIndex == 0 || element->hasFlag(ELEMENT_EVERY_SAMPLE));
        if (!evaluated) {
            values[j].w = 0.f;
            continue;
        }
        Rgb value = element->getElement(context, result);
        if (element->isColorMapped()) {
            value = clampSample(value);
        }
        value.w = 1.f;
        values[j] = value;
    }
}

void Renderer::applyMask(Pixel const pixel, Rgb& beauty, ElementValues& values) const {
    if (renderMaskBlack) {
        for (int j = 0; j < values.size(); ++j) {
            float const marker = values[j].w;
            values[j] = Rgb();
            values[j].w = marker;
        }
        beauty = Rgb();
        return;
    }
    int const channels = maskedChannels.size();
    beauty = channels > 0 ? maskedChannels[0](pixel.x, pixel.y) : Rgb();
    Array<SharedPtr<RenderElement>> const& elements = interface->renderElements;
    int const count = std::min(elements.size(), values.size());
    int next = 1;
    for (int j = 0; j < count; ++j) {
        RenderElement const* const element = elements[j].get();
        float const marker = values[j].w;
        if (!element || element->isVirtual()) {
            values[j] = Rgb();
        } else {
            values[j] = next < channels ? maskedChannels[next](pixel.x, pixel.y) : Rgb();
            ++next;
        }
        values[j].w = marker;
    }
}

void Renderer::shadeAndAccumulate(Pixel const pixel, PathContext const& path, LimitedRay const& ray,
                                  WideRGB const& cameraWeight, ShadeContext& context, ElementValues& values,
                                  float const pathWeight, int const sampleIndex) const {
    startPrimaryContext(context, path, ray, pathWeight);
    interface->stats->add(Statistic::SAMPLES, path.threadIndex);

    ShadeResult result;
    Rgb beauty;
    bool maskedOut = false;
    if (shadingEnabled && !isBlack(cameraWeight)) {
        ExcludedList const* const mask = renderMaskActive ? &interface->scene->renderMask : nullptr;
        maskedOut = !interface->shadingCore->sRay(true, context, result, mask);
        scaleResult(result, cameraWeight);
        beauty = clampSample(Rgb::fromFloat4(linWideRGB2linRGBMatrix.transformPoint(result.beauty().toFloat4())));
    } else {
        traceGeometry(context);
    }
    passThroughForAlpha(context, result.transparency);
    evaluateElements(context, result, values, sampleIndex);

    if (maskedOut || (renderMaskActive && !context.primitive)) {
        applyMask(pixel, beauty, values);
        result.transparency = 1.f;
    }
    Iterator<Rgb const> const entries(values.data());
    interface->frameBuffer->accumulate(pixel, beauty, 1.f - result.transparency, 1.f,
                                       values.size() > 0 ? &entries : nullptr);
}

bool Renderer::running() const noexcept {
    return interface->runState.isRunning();
}

std::shared_lock<AccumulationGate> Renderer::holdAccumulation() const {
    return std::shared_lock<AccumulationGate>(interface->frameBuffer->accumulationGate);
}

bool Renderer::timeIsUp() const noexcept {
    return budget.stopWhenPassed(interface->runState);
}

void Renderer::setProgress(long long const samplesDone, long long const samplesTotal, float const fallback) const {
    float const byWork = samplesTotal > 0 ? float(samplesDone) / float(samplesTotal) : 0.f;
    long long const elapsed = budget.elapsedMs();
    long long const timeLimitMs = budget.timeLimitMs;
    float const byTime = timeLimitMs > 0 ? std::min(float(elapsed) / float(timeLimitMs), 1.f) : 0.f;
    float const done = std::max(byWork, byTime);
    Logger* const logger = interface->logger;
    if (done == 0.f) {
        if (logger) {
            logger->progress(fallback);
        }
        return;
    }
    if (logger) {
        logger->progress(done);
    }
    interface->stats->setRemainingTime(std::int64_t(double(elapsed) / double(done) - double(elapsed)));
}

} // namespace Tessra::Abstract

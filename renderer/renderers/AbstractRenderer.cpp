/*
 * Turns a camera ray into one accumulated film sample and holds the frame state that engines
 * share. shadeAndAccumulate resets the worker's context, shades or only intersects, moves the
 * context past surfaces that do not count for alpha, evaluates the elements at the hit left there,
 * applies the render mask and hands everything to the film. The order matters, because the later
 * steps read the context and result that the earlier ones leave. The budget set going by
 * startBudget feeds timeIsUp and setProgress.
 */
#include "renderer/renderers/AbstractRenderer.h"

#include "base/color/ColorTransform.h"
#include "renderer/api/IStats.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/renderElements/RenderElement.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/shading/ShadingCore.h"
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

// Zero and negative channels are dark: (0, -1, 0) is black, (0, 0.1, -1) is not. The NaN tests are
// needed because NaN > 0 is false.
bool isBlack(WideRGB const& weight) noexcept {
    // A channel that is not a number counts as lit.
    return !(weight.r > 0.f || std::isnan(weight.r)) && !(weight.g > 0.f || std::isnan(weight.g)) &&
           !(weight.b > 0.f || std::isnan(weight.b));
}

// A fresh primary context for a camera ray: no parent, depth 0, nothing hit, ray type "direct",
// every per-path field at its initial value.
void startPrimaryContext(ShadeContext& context, ShadingParts const& parts, PathContext const& path,
                         LimitedRay const& ray, float const weight) {
    // The worker reuses one context for all its samples, so a field left out here would carry over
    // from the previous path.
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
    context.parts = parts;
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
    // Metrics are computed once per hit. passThroughForAlpha clears metricsValid before it looks
    // for the next hit; without that, the old surface's metrics would be kept.
    if (!context.bsdf.metricsValid && material && material->bsdf) {
        TextureCache cache;
        material->bsdf->getMetrics(context, cache);
        context.bsdf.geometryNormal = context.getGeometryNormal();
        context.bsdf.shadingNormal = context.getShadingNormal();
        context.bsdf.metricsValid = true;
    }
}

// Applies the camera weight to the light components, so that beauty and elements both see it.
// transparency is left alone, so the weight does not change alpha.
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

bool renderMaskInForce(Scene const* const scene) noexcept {
    return scene && scene->renderMask.isInForce();
}

// The frame buffer's channels that an active render mask keeps outside the mask; none when the
// mask is off or blacks out.
Array<Bitmap<Rgb, false>, HeapAllocator, int> maskedChannelsOf(EngineParts const& parts) {
    Scene const* const scene = parts.solver.shading.scene;
    if (!renderMaskInForce(scene) || scene->blackOutsideMask) {
        return {};
    }
    return parts.solver.frameBuffer->getAllChannels(GetRegionFlags::PARALLEL, Bucket());
}

// The sample clamp of the settings in linear brightness; +infinity when it is off.
float sampleClampOf(EngineParts const& parts) {
    float const clamp = parts.solver.settings->value<SettingId::ShadingFbSampleClamp>();
    if (clamp < MIN_SAMPLE_CLAMP) {
        return std::numeric_limits<float>::infinity();
    }
    // The setting is divided by the colour mapping's matrix scale: a clamp of 2 with a scale of 4
    // limits the mean to 0.5.
    return clamp / parts.solver.shading.colorMapping->matrixScale;
}

} // namespace

// Members are initialized in the order of their declaration, and some depend on earlier ones:
// mRenderMaskBlack reads mRenderMaskActive, which also guarantees that the scene it dereferences
// is not null, and mImportance is built from region.
Renderer::Renderer(EngineParts const& parts, Shading const shading)
    : region(parts.solver.settings->getRenderRegion()),
      shadingEnabled(parts.solver.settings->value<SettingId::ShadingEnable>() || shading == Shading::ALWAYS),
      antialiasingEnabled(parts.solver.settings->value<SettingId::ShadingEnableAa>()),
      motionBlurDisabled(parts.solver.settings->value<SettingId::ShadingDisableMotionBlur>()),
      passesAtStart(std::int32_t(parts.solver.stats->getStatistic(Statistic::PASSES))),
      mParts(parts),
      mRenderMaskActive(renderMaskInForce(parts.solver.shading.scene)),
      mRenderMaskBlack(mRenderMaskActive && parts.solver.shading.scene->blackOutsideMask),
      mSampleClamp(sampleClampOf(parts)),
      mMaskedChannels(maskedChannelsOf(parts)),
      mImportance(region) {}

Renderer::~Renderer() = default;

Array<SharedPtr<RenderElement>> const& Renderer::renderElements() const noexcept {
    // The caller gets a reference, so the empty list has to outlive the call.
    static Array<SharedPtr<RenderElement>> const NONE;
    return mParts.renderElements ? *mParts.renderElements : NONE;
}

Renderer::ElementValues Renderer::makeElementValues() const {
    // The film receives these values through an iterator without a length, so the array covers the
    // frame buffer's element count even when the session's list is shorter. evaluateElements does
    // not touch the surplus entries, whose markers stay 0.
    int const count = std::max(renderElements().size(), mParts.solver.frameBuffer->layout().elementCount());
    ElementValues values(count);
    for (int j = 0; j < count; ++j) {
        values[j] = Rgb();
    }
    return values;
}

Rgb Renderer::clampSample(Rgb const& color) const noexcept {
    float const mean = color.average();
    // Scaling all channels by one factor keeps their ratios: with a clamp of 2, (6, 3, 0) has mean
    // 3 and becomes (4, 2, 0). The test for infinity is needed when the clamp is off and the mean
    // is infinite or NaN, since the first comparison then fails and the division would yield NaN.
    if (mSampleClamp > mean || mSampleClamp == std::numeric_limits<float>::infinity()) {
        return color;
    }
    return color * (mSampleClamp / mean);
}

void Renderer::traceGeometry(ShadeContext& context) const {
    if (mParts.solver.shading.raytracingCore->intersect(context)) {
        prepareHit(context);
    }
}

void Renderer::passThroughForAlpha(ShadeContext& context, float& transparency) const {
    RaytracingCore const& raytracing = *mParts.solver.shading.raytracingCore;
    // A hit ends the search when its material counts as a surface and at least one channel is
    // below the threshold: (1, 1, 0.5) stops, (1, 1, 1) is passed. A hit without a material is
    // passed too. On return the context describes the hit found, not necessarily the first one,
    // and transparency keeps the shaded value.
    while (context.primitive) {
        WideRGB const& seen = context.transparency;
        bool const opaqueSomewhere = seen.r < PASS_THROUGH_TRANSPARENCY || seen.g < PASS_THROUGH_TRANSPARENCY ||
                                     seen.b < PASS_THROUGH_TRANSPARENCY;
        if (opaqueSomewhere && context.material && context.material->countsAsSurface) {
            return;
        }
        // The step past the surface grows with the hit's distance from the world origin, as float
        // spacing does. A hit at (3, 4, 0) with a bias of 0.00001 gives 5 * 0.00001 = 0.00005.
        Pos const position = context.hit.position();
        float const offset = std::sqrt(position.x * position.x + position.y * position.y + position.z * position.z) *
                             raytracing.shadowBias();
        // Only the near limit moves. The ray keeps its origin, so later hit distances are still
        // measured from the same point.
        context.ray.tNear = context.hit.distance() + offset;
        // Cleared before the intersection so that a miss leaves no primitive and ends the loop.
        context.primitive = nullptr;
        context.material = nullptr;
        context.bsdf.metricsValid = false;
        context.cachedLights.newPoint();
        if (raytracing.intersect(context)) {
            prepareHit(context);
        }
    }
    // Reached when the camera ray hit nothing at all or when every hit was passed.
    transparency = 1.f;
}

void Renderer::evaluateElements(ShadeContext const& context, ShadeResult const& result, ElementValues& values,
                                int const sampleIndex) const {
    Array<SharedPtr<RenderElement>> const& elements = renderElements();
    int const count = std::min(elements.size(), values.size());
    for (int j = 0; j < count; ++j) {
        RenderElement* const element = elements[j].get();
        bool const evaluated =
            element && !element->isVirtual() && (sampleIndex == 0 || element->hasFlag(ELEMENT_EVERY_SAMPLE));
        if (!evaluated) {
            // Only the marker is reset. Lanes 0-2 may still hold an earlier sample's value, so a
            // reader must go by the marker.
            values[j].w = 0.f;
            continue;
        }
        Rgb value = element->getElement(context, result);
        // Colour-mapped elements get the beauty's clamp; data such as VelocityElement's, which has
        // no such flag, stays unscaled.
        if (element->isColorMapped()) {
            value = clampSample(value);
        }
        // Set after the clamp, which may have scaled this lane, and over whatever the element left
        // in it.
        value.w = 1.f;
        values[j] = value;
    }
}

void Renderer::applyMask(Pixel const pixel, Rgb& beauty, ElementValues& values) const {
    if (mRenderMaskBlack) {
        for (int j = 0; j < values.size(); ++j) {
            // The marker survives the blackening, so an element evaluated for this sample
            // contributes black and is not left out.
            float const marker = values[j].w;
            values[j] = Rgb();
            values[j].w = marker;
        }
        beauty = Rgb();
        return;
    }
    int const channels = mMaskedChannels.size();
    beauty = channels > 0 ? mMaskedChannels[0](pixel.x, pixel.y) : Rgb();
    Array<SharedPtr<RenderElement>> const& elements = renderElements();
    int const count = std::min(elements.size(), values.size());
    // Channel 0 is the beauty. Null and virtual elements use up no channel: for the elements A, a
    // virtual one and B, A reads channel 1 and B channel 2. The index also advances for elements
    // that were not evaluated for this sample, or the later ones would read a wrong channel.
    int next = 1;
    for (int j = 0; j < count; ++j) {
        RenderElement const* const element = elements[j].get();
        float const marker = values[j].w;
        if (!element || element->isVirtual()) {
            values[j] = Rgb();
        } else {
            values[j] = next < channels ? mMaskedChannels[next](pixel.x, pixel.y) : Rgb();
            ++next;
        }
        values[j].w = marker;
    }
}

void Renderer::shadeAndAccumulate(Pixel const pixel, PathContext const& path, LimitedRay const& ray,
                                  WideRGB const& cameraWeight, ShadeContext& context, ElementValues& values,
                                  float const pathWeight, int const sampleIndex) const {
    startPrimaryContext(context, mParts.solver.shading, path, ray, pathWeight);
    stats().add(Statistic::SAMPLES, path.threadIndex);

    ShadeResult result;
    Rgb beauty;
    bool maskedOut = false;
    // Without shading the beauty stays black, but the hit is still needed for alpha and the
    // elements.
    if (shadingEnabled && !isBlack(cameraWeight)) {
        ExcludedList const* const mask = mRenderMaskActive ? &mParts.solver.shading.scene->renderMask : nullptr;
        maskedOut = !mParts.solver.shading.shadingCore->sRay(true, context, result, mask);
        scaleResult(result, cameraWeight);
        beauty = clampSample(Rgb::fromFloat4(linWideRGB2linRGBMatrix.transformPoint(result.beauty().toFloat4())));
    } else {
        traceGeometry(context);
    }
    // Must run before the elements, which then describe the surface that counts for alpha, and
    // before the mask test, which reads context.primitive.
    passThroughForAlpha(context, result.transparency);
    evaluateElements(context, result, values, sampleIndex);

    // With an active mask the background counts as outside it, including rays that passed through
    // every surface they met.
    if (maskedOut || (mRenderMaskActive && !context.primitive)) {
        applyMask(pixel, beauty, values);
        // Makes the alpha handed to the film 0.
        result.transparency = 1.f;
    }
    Iterator<Rgb const> const entries(values.data());
    mParts.solver.frameBuffer->film().accumulate(pixel, beauty, 1.f - result.transparency, 1.f,
                                          values.size() > 0 ? &entries : nullptr);
}

void Renderer::log(LogMessage const& message) const {
    if (Logger* const host = logger()) {
        host->log(message);
    }
}

void Renderer::addImportanceModifier(SharedPtr<ImportanceModifier> const& modifier) {
    mImportance.addModifier(modifier);
}

void Renderer::setAdaptivity(SharedPtr<Adaptivity> const& estimator) {
    mAdaptivity = estimator;
}

FrameBudget& Renderer::startBudget() {
    mBudget.start(settings());
    return mBudget;
}

bool Renderer::running() const noexcept {
    return runState().isRunning();
}

AccumulationGate::SharedHold Renderer::holdAccumulation() const {
    return mParts.solver.frameBuffer->film().holdForChunk();
}

bool Renderer::timeIsUp() const noexcept {
    return mBudget.stopWhenPassed(runState());
}

void Renderer::setProgress(long long const samplesDone, long long const samplesTotal, float const fallback) const {
    // The larger fraction wins: 300 of 1000 samples is 0.3, 30 s of a 60 s limit is 0.5, so 0.5 is
    // reported. A total or limit of 0 contributes nothing.
    float const byWork = samplesTotal > 0 ? float(samplesDone) / float(samplesTotal) : 0.f;
    long long const elapsed = mBudget.elapsedMs();
    long long const timeLimitMs = mBudget.timeLimitMs;
    float const byTime = timeLimitMs > 0 ? std::min(float(elapsed) / float(timeLimitMs), 1.f) : 0.f;
    float const done = std::max(byWork, byTime);
    Logger* const logger = this->logger();
    // Returning here also avoids a division by zero below; the remaining time in the statistics is
    // left as it was.
    if (done == 0.f) {
        if (logger) {
            logger->progress(fallback);
        }
        return;
    }
    if (logger) {
        logger->progress(done);
    }
    // Extrapolates the total from the elapsed time: 30000 ms at 0.5 gives 60000 - 30000 = 30000 ms
    // left.
    stats().setRemainingTime(std::int64_t(double(elapsed) / double(done) - double(elapsed)));
}

} // namespace Tessra::Abstract

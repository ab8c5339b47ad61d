#include "renderer/frameBuffer/FrameBuffer.h"

#include "base/common/Exception.h"
#include "base/string/ToStr.h"
#include "base/system/SystemInfo.h"
#include "renderer/api/IStats.h"
#include "renderer/api/Settings.h"
#include "renderer/renderElements/AdaptivityElements.h"
#include "renderer/renderElements/RenderElement.h"
#include "renderer/renderElements/RenderElementData.h"
#include "renderer/renderElements/RenderElementFactory.h"
#include "renderer/renderElements/VirtualElements.h"
#include "renderer/stats/Stats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Tessra {

namespace {

// The stamp's font is a little smaller than the user interface's normal font.
constexpr float STAMP_FONT_SCALE = 0.889f;

// True for the engines and VCM algorithms that trace from the lights and splat their hits onto
// the image.
bool splattingFor(RenderEngineType const engine, VcmMode const vcmMode) {
    bool const vcmSplats =
        vcmMode == VcmMode::LightTracing || vcmMode == VcmMode::BDPT || vcmMode == VcmMode::VCM;
    return engine == RenderEngineType::LightTracer || (engine == RenderEngineType::VCM && vcmSplats);
}

// Sizes a plane and clears it when the size changes; the same size keeps its values.
template <typename T>
void fitPlane(Bitmap<T, false>& plane, Pixel const size) {
    if (!(plane.size() == size)) {
        plane.resize(size);
        std::fill(plane.data(), plane.data() + plane.pixelCount(), T());
    }
}

template <typename T>
void clearRect(Bitmap<T, false>& plane, Bucket const& bucket, T const& value) {
    for (int y = bucket.start.y; y < bucket.end.y; ++y) {
        T* const row = plane.data() + std::int64_t(y) * plane.width();
        std::fill(row + bucket.start.x, row + bucket.end.x, value);
    }
}

Abstract::RenderElement const* asRenderElement(IRenderElement const* element) {
    return dynamic_cast<Abstract::RenderElement const*>(element);
}

bool isVirtual(IRenderElement const* element) {
    Abstract::RenderElement const* const base = asRenderElement(element);
    return base && base->isVirtual();
}

bool hasChannel(IRenderElement const* element) {
    return !isVirtual(element) || dynamic_cast<DenoisedElement const*>(element);
}

SharedPtr<IRenderElement> makeInternal(RenderElementData data, char const* typeName) {
    data.typeName = typeName;
    data.name = typeName;
    return createRenderElement(data);
}

// Bytes a pixel takes: each channel's colour and weight, the alpha plane, and the splatting plane
// that light tracing adds.
constexpr std::uint64_t CHANNEL_BYTES_PER_PIXEL = sizeof(Rgb);
constexpr std::uint64_t ALPHA_BYTES_PER_PIXEL = sizeof(float);
constexpr std::uint64_t SPLAT_BYTES_PER_PIXEL = sizeof(Rgb);

// Throws, before anything is allocated, when the frame buffer of the image size with the channel
// count cannot fit in the computer's physical memory: the allocation would otherwise grow for
// minutes into swap and end in std::bad_alloc.
void refuseImagesLargerThanMemory(Pixel const size, int const channelCount) {
    std::uint64_t const pixels = std::uint64_t(std::max(size.x, 0)) * std::uint64_t(std::max(size.y, 0));
    std::uint64_t const needed =
        pixels * (CHANNEL_BYTES_PER_PIXEL * std::uint64_t(channelCount) + ALPHA_BYTES_PER_PIXEL + SPLAT_BYTES_PER_PIXEL);
    std::uint64_t const physical = getPhysicalMemorySize();
    if (physical > 0 && needed > physical) {
        constexpr std::uint64_t MB = 1 << 20;
        throw Exception("The image of " + toStr(size.x) + " x " + toStr(size.y) + " pixels with " +
                        toStr(channelCount) + " channel(s) needs " + toStr(std::int64_t(needed / MB)) +
                        " MB for its frame buffer; this computer has " + toStr(std::int64_t(physical / MB)) +
                        " MB of memory");
    }
}

// The elements that adaptive sampling and the denoiser need beside the user's: the squared beauty
// and the sampling focus for either, the denoiser's guides for the full filter, and its result.
void addInternalElements(Abstract::Settings const& settings,
                         Stack<SharedPtr<IRenderElement>, HeapAllocator, int>& internalElements) {
    bool const adaptivity = settings.value<SettingId::AdaptivityEnable>();
    DenoisingMode const filterType = settings.value<SettingId::DenoiseFilterType>();

    if (adaptivity || filterType != DenoisingMode::None) {
        RenderElementData data;
        float const clamp = settings.value<SettingId::ShadingFbSampleClamp>();
        // The setting is display-referred; the element clamps linear radiance.
        data.sqrBeautyClamp = clamp < 1e-6f ? std::numeric_limits<float>::infinity()
                                            : clamp / ColorMapping(settings.getPostProcessData()).matrixScale;
        internalElements.push(makeInternal(data, SqrBeautyElement::NAME));
        data.divideByPasses = false;
        internalElements.push(makeInternal(data, SamplingFocusElement::NAME));
    }
    if (filterType == DenoisingMode::Full) {
        for (char const* const typeName : {VisibleDiffuseElement::NAME, SqrVisibleDiffuseElement::NAME,
                                           VisibleNormalsElement::NAME, SqrVisibleNormalsElement::NAME,
                                           HybridElement::NAME, SqrHybridElement::NAME}) {
            internalElements.push(makeInternal(RenderElementData(), typeName));
        }
    }
    if (filterType != DenoisingMode::None) {
        internalElements.push(makeInternal(RenderElementData(), DenoisedElement::NAME));
    }
}

} // namespace

FrameBuffer::FrameBuffer(Stats* const stats, bool const isDrSlave)
    : postProcess(makeSharedPtr<PostProcess>()),
      stats(stats),
      isDrSlave(isDrSlave),
      fontRenderer(10, FontWeight::Normal, Float4(1.f, 1.f, 1.f, 1.f), Float4(0.f, 0.f, 0.f, 0.f)) {}

FrameBuffer::~FrameBuffer() = default;

void FrameBuffer::initFb(Abstract::Settings* const settings, Stack<SharedPtr<IRenderElement>> const& elements) {
    userElements = elements;
    internalElements.clear();
    // Step 1: the elements adaptive sampling and the denoiser read, which the user did not ask for.
    addInternalElements(*settings, internalElements);
    denoisedChannel = -1;
    denoisedValid = false;
    imageSize = settings->getImageSize();

    Stack<SharedPtr<IRenderElement>, HeapAllocator, int> const list = getAllElements();
    int const n = list.size();
    int channelCount = 1;
    for (int i = 0; i < n; ++i) {
        channelCount += hasChannel(list[i].get()) ? 1 : 0;
    }
    refuseImagesLargerThanMemory(imageSize, channelCount);
    if (channels.size() != channelCount) {
        Array<FbChannel, HeapAllocator, int> fresh(channelCount);
        channels.swap(fresh);
    }
    // Step 2: one channel per element that has one, and each element's entry in the channel map.
    channels[0].init(imageSize, "BEAUTY", FbChannel::BEAUTY_ELEMENT_INDEX);
    fitPlane(alphaPlane, imageSize);

    channelMap.setSize(n + 1);
    channelMap[0] = MAP_BEAUTY;
    int c = 1;
    for (int i = 0; i < n; ++i) {
        IRenderElement const* const element = list[i].get();
        int entry = MAP_BEAUTY;
        if (hasChannel(element)) {
            if (dynamic_cast<DenoisedElement const*>(element)) {
                denoisedChannel = c;
            }
            channels[c].init(imageSize, element->getIdentifier(), i);
            entry = c++;
        } else if (dynamic_cast<VirtualBeautyElement const*>(element)) {
            entry = MAP_VIRTUAL_BEAUTY;
        } else if (dynamic_cast<SamplingFocusElement const*>(element)) {
            entry = MAP_SAMPLING_FOCUS;
        } else if (dynamic_cast<RenderStampElement const*>(element)) {
            entry = MAP_RENDER_STAMP;
        }
        channelMap[i + 1] = entry;
    }

    {
        std::lock_guard<SimpleLock> const guard(renderStampMutex);
        postProcess->renderStampShown = false;
        int const pointSize = textPainter().normalPointSize();
        fontRenderer.setFont(int(std::lround(pointSize * STAMP_FONT_SCALE)), FontWeight::Normal,
                             FontAntialiasing::Default);
    }

    if (splattingFor(settings->value<SettingId::ShadingRenderEngine>(), settings->value<SettingId::GiVcmMode>())) {
        fitPlane(splattingPlane, imageSize);
        splattingEnabled = true;
    } else {
        Bitmap<Rgb, false> none;
        std::swap(splattingPlane, none);
        splattingEnabled = false;
    }

    // A gamma no valid setting gives: the comparison fails and mapping and table are rebuilt.
    postProcess->colorMapping.invGamma = -1.f;
    setPostProcessData(settings->getPostProcessData());
}

void FrameBuffer::clearFb(Bucket const bucket, bool const keepColors) {
    for (int c = 0; c < channels.size(); ++c) {
        Bitmap<Rgb, false>& pixels = channels[c].pixels;
        for (int y = bucket.start.y; y < bucket.end.y; ++y) {
            Rgb* const row = pixels.data() + std::int64_t(y) * pixels.width();
            for (int x = bucket.start.x; x < bucket.end.x; ++x) {
                if (keepColors) {
                    row[x].w = 0.f;
                } else {
                    row[x] = Rgb();
                }
            }
        }
    }
    denoisedValid = false;
    if (splattingEnabled) {
        clearRect(splattingPlane, bucket, Rgb());
        splattingCoefficient = 0.f;
    }
    clearRect(alphaPlane, bucket, 0.f);
}

String const& FrameBuffer::getElementName(int const element) const {
    static String const ALPHA("Alpha");
    static String const BEAUTY("BEAUTY");
    if (element == -2) {
        return ALPHA;
    }
    if (element == -1) {
        return BEAUTY;
    }
    return userElements[element]->getName();
}

bool FrameBuffer::isColorMapped(int const element) const {
    if (element == -1) {
        return true;
    }
    if (element == -2) {
        return false;
    }
    return userElements[element]->isColorMapped();
}

bool FrameBuffer::isElementTonemapped(int const element) const {
    if (element == -2) {
        return false;
    }
    if (element == -1) {
        return true;
    }
    return elementAt(element)->isColorMapped();
}

namespace {

// A difference that is not a number counts as a change.
bool near(float const a, float const b, float const tolerance) {
    return std::fabs(a - b) < tolerance;
}

bool sameMapping(ColorMapping const& a, ColorMapping const& b) {
    if (!near(a.invGamma, b.invGamma, 1e-4f) || !near(a.highlightFactor, b.highlightFactor, 1e-4f) ||
        a.contrastEnabled != b.contrastEnabled) {
        return false;
    }
    for (int row = 0; row < 3; ++row) {
        for (int lane = 0; lane < 4; ++lane) {
            if (!near(a.colorMatrix[row][lane], b.colorMatrix[row][lane], 1e-6f)) {
                return false;
            }
        }
    }
    return !a.contrastEnabled || near(a.contrastSlope, b.contrastSlope, 1e-4f);
}

} // namespace

bool FrameBuffer::setPostProcessData(PostProcessData const& data) {
    PostProcess& state = *postProcess;
    float const previousBlend = state.data.denoiseBlendAmount;
    state.data = data;
    ColorMapping const mapping(data);
    if (sameMapping(mapping, state.colorMapping)) {
        return std::fabs(previousBlend - data.denoiseBlendAmount) >= 1e-4f;
    }
    state.colorMapping = mapping;
    state.colorLut.init(mapping);
    return true;
}

std::uint64_t FrameBuffer::getRamUsage() const {
    std::uint64_t const pixels = std::uint64_t(std::max(imageSize.x, 0)) * std::uint64_t(std::max(imageSize.y, 0));
    std::uint64_t bytes = sizeof(FrameBuffer);
    bytes += std::uint64_t(channels.size()) * (sizeof(FbChannel) + CHANNEL_BYTES_PER_PIXEL * pixels);
    bytes += ALPHA_BYTES_PER_PIXEL * pixels;
    SharedPtr<Bitmap<float, false>> const stamp = currentStamp();
    if (stamp) {
        bytes += 4 * std::uint64_t(stamp->pixelCount());
    }
    bytes += SPLAT_BYTES_PER_PIXEL * std::uint64_t(splattingPlane.pixelCount());
    return bytes;
}

Stack<SharedPtr<IRenderElement>, HeapAllocator, int> FrameBuffer::getAllElements() const {
    Stack<SharedPtr<IRenderElement>, HeapAllocator, int> all = userElements;
    for (int i = 0; i < internalElements.size(); ++i) {
        all.push(internalElements[i]);
    }
    return all;
}

IRenderElement const* FrameBuffer::elementAt(int const element) const {
    int const users = userElements.size();
    return element < users ? userElements[element].get() : internalElements[element - users].get();
}

float FrameBuffer::getOverrideBlendParameter(int const element) const {
    return static_cast<VirtualBeautyElement const*>(userElements[element].get())->getBlendParameter();
}

float FrameBuffer::getSamplingFocusMultiplier(int const element) const {
    auto const* const focus = static_cast<SamplingFocusElement const*>(elementAt(element));
    float const multiplier = focus->getMultiplier();
    if (!focus->getDivideByPasses()) {
        return multiplier;
    }
    std::uint64_t const passes = stats->getStatistic(Statistic::PASSES) + 1;
    return multiplier / float(passes);
}

SharedPtr<Bitmap<float, false>> FrameBuffer::currentStamp() const {
    std::lock_guard<SimpleLock> const guard(renderStampMutex);
    return renderStampBitmap;
}

} // namespace Tessra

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
    bool const vcmSplats = vcmMode == VcmMode::LightTracing || vcmMode == VcmMode::BDPT || vcmMode == VcmMode::VCM;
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

// The internal elements whose every sample is a square.
bool ofSquares(IRenderElement const* element) {
    return dynamic_cast<SqrBeautyElement const*>(element) || dynamic_cast<SqrVisibleDiffuseElement const*>(element) ||
           dynamic_cast<SqrVisibleNormalsElement const*>(element) || dynamic_cast<SqrHybridElement const*>(element);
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
    std::uint64_t const needed = pixels * (CHANNEL_BYTES_PER_PIXEL * std::uint64_t(channelCount) +
                                           ALPHA_BYTES_PER_PIXEL + SPLAT_BYTES_PER_PIXEL);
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
        for (char const* const typeName :
             {VisibleDiffuseElement::NAME, SqrVisibleDiffuseElement::NAME, VisibleNormalsElement::NAME,
              SqrVisibleNormalsElement::NAME, HybridElement::NAME, SqrHybridElement::NAME}) {
            internalElements.push(makeInternal(RenderElementData(), typeName));
        }
    }
    if (filterType != DenoisingMode::None) {
        internalElements.push(makeInternal(RenderElementData(), DenoisedElement::NAME));
    }
}

} // namespace

FrameBuffer::FrameBuffer(Stats* const stats, bool const isDrSlave)
    : mPostProcessing(makeSharedPtr<PostProcessing>()),
      mStats(stats),
      mIsDrSlave(isDrSlave),
      mFontRenderer(10, FontWeight::Normal, Float4(1.f, 1.f, 1.f, 1.f), Float4(0.f, 0.f, 0.f, 0.f)) {}

FrameBuffer::~FrameBuffer() = default;

AutoPtr<FrameBuffer> FrameBuffer::layoutCopy(FrameBuffer const& live) {
    AutoPtr<FrameBuffer> copy(new FrameBuffer(live.mStats, live.mIsDrSlave));
    FrameBuffer& own = *copy;
    own.mUserElements = live.mUserElements;
    own.mInternalElements = live.mInternalElements;
    own.mImageSize = live.mImageSize;
    own.mPostProcessing = live.mPostProcessing;
    own.mChannelMap = live.mChannelMap;
    own.mDenoisedChannel = live.mDenoisedChannel;
    own.mDenoisedValid.store(live.hasDenoised(), std::memory_order_relaxed);
    own.mSplattingEnabled = live.mSplattingEnabled;
    {
        std::lock_guard<SimpleLock> const guard(live.mRenderStampMutex);
        own.mRenderStampText = live.mRenderStampText;
        own.mRenderStampBitmap = live.mRenderStampBitmap;
    }
    own.mChannels.resize(live.mChannels.size(), false);
    for (int i = 0; i < live.mChannels.size(); ++i) {
        FbChannel const& channel = live.mChannels[i];
        own.mChannels[i].init(Pixel::ZERO, channel.name, channel.elementIndex);
        own.mChannels[i].ofSquares = channel.ofSquares;
    }
    return copy;
}

void FrameBuffer::allocatePlanes() {
    for (int i = 0; i < mChannels.size(); ++i) {
        FbChannel& channel = mChannels[i];
        channel.pixels = Bitmap<Rgb, false>();
        channel.init(mImageSize, channel.name, channel.elementIndex);
    }
    mAlphaPlane = Bitmap<float, false>();
    fitPlane(mAlphaPlane, mImageSize);
    mSplattingPlane = Bitmap<Rgb, false>();
    fitSplatting(mSplattingEnabled);
}

void FrameBuffer::releasePlanes() {
    for (int i = 0; i < mChannels.size(); ++i) {
        mChannels[i].pixels = Bitmap<Rgb, false>();
    }
    mAlphaPlane = Bitmap<float, false>();
    mSplattingPlane = Bitmap<Rgb, false>();
    mSplatPaths.release();
}

void FrameBuffer::fitSplatting(bool const enabled) {
    mSplattingEnabled = enabled;
    if (!enabled) {
        Bitmap<Rgb, false> none;
        std::swap(mSplattingPlane, none);
        mSplatPaths.release();
        return;
    }
    // A new plane comes with new counts; the same plane keeps its splats and their paths.
    if (!(mSplattingPlane.size() == mImageSize)) {
        fitPlane(mSplattingPlane, mImageSize);
        mSplatPaths.reset(mImageSize.y);
    }
}

void FrameBuffer::initFb(Abstract::Settings* const settings, Stack<SharedPtr<IRenderElement>> const& elements) {
    // A dump or a merge that comes meanwhile waits and sees the frame buffer before or after.
    AccumulationGate::ExclusiveHold const exclusive(mAccumulationGate);
    mUserElements = elements;
    mInternalElements.clear();
    // Step 1: the elements adaptive sampling and the denoiser read, which the user did not ask for.
    addInternalElements(*settings, mInternalElements);
    mDenoisedChannel = -1;
    mDenoisedValid.store(false, std::memory_order_relaxed);
    mImageSize = settings->getImageSize();

    Stack<SharedPtr<IRenderElement>, HeapAllocator, int> const list = getAllElements();
    int const n = list.size();
    int channelCount = 1;
    for (int i = 0; i < n; ++i) {
        channelCount += hasChannel(list[i].get()) ? 1 : 0;
    }
    refuseImagesLargerThanMemory(mImageSize, channelCount);
    if (mChannels.size() != channelCount) {
        Array<FbChannel, HeapAllocator, int> fresh(channelCount);
        mChannels.swap(fresh);
    }
    // Step 2: one channel per element that has one, and each element's entry in the channel map.
    mChannels[0].init(mImageSize, "BEAUTY", FbChannel::BEAUTY_ELEMENT_INDEX);
    mChannels[0].ofSquares = false;
    fitPlane(mAlphaPlane, mImageSize);

    mChannelMap.setSize(n + 1);
    mChannelMap[0] = MAP_BEAUTY;
    int c = 1;
    for (int i = 0; i < n; ++i) {
        IRenderElement const* const element = list[i].get();
        int entry = MAP_BEAUTY;
        if (hasChannel(element)) {
            if (dynamic_cast<DenoisedElement const*>(element)) {
                mDenoisedChannel = c;
            }
            mChannels[c].init(mImageSize, element->getIdentifier(), i);
            mChannels[c].ofSquares = ofSquares(element);
            entry = c++;
        } else if (dynamic_cast<VirtualBeautyElement const*>(element)) {
            entry = MAP_VIRTUAL_BEAUTY;
        } else if (dynamic_cast<SamplingFocusElement const*>(element)) {
            entry = MAP_SAMPLING_FOCUS;
        } else if (dynamic_cast<RenderStampElement const*>(element)) {
            entry = MAP_RENDER_STAMP;
        }
        mChannelMap[i + 1] = entry;
    }

    {
        std::lock_guard<SimpleLock> const guard(mRenderStampMutex);
        mPostProcessing->renderStampShown.store(false, std::memory_order_relaxed);
        int const pointSize = textPainter().normalPointSize();
        mFontRenderer.setFont(int(std::lround(pointSize * STAMP_FONT_SCALE)), FontWeight::Normal,
                              FontAntialiasing::Default);
    }

    // Step 3: the splatting plane and its path counts.
    fitSplatting(
        splattingFor(settings->value<SettingId::ShadingRenderEngine>(), settings->value<SettingId::GiVcmMode>()));

    mPostProcessing->reset(settings->getPostProcessData());
}

void FrameBuffer::clearFb(Bucket const bucket, bool const keepColors) {
    AccumulationGate::ExclusiveHold const exclusive(mAccumulationGate);
    clearHeld(bucket, keepColors);
}

void FrameBuffer::startSplatPaths() {
    // A band's clear on a slave's dumper thread cannot fall between the count's restart and the
    // rows' marks.
    AccumulationGate::ExclusiveHold const exclusive(mAccumulationGate);
    mSplatPaths.startFrame();
}

void FrameBuffer::clearHeld(Bucket const bucket, bool const keepColors) {
    for (int c = 0; c < mChannels.size(); ++c) {
        Bitmap<Rgb, false>& pixels = mChannels[c].pixels;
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
    mDenoisedValid.store(false, std::memory_order_relaxed);
    if (mSplattingEnabled) {
        clearRect(mSplattingPlane, bucket, Rgb());
        if (bucket.start.x < bucket.end.x) {
            mSplatPaths.clearRows(bucket.start.y, bucket.end.y);
        }
    }
    clearRect(mAlphaPlane, bucket, 0.f);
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
    return mUserElements[element]->getName();
}

bool FrameBuffer::isColorMapped(int const element) const {
    if (element == -1) {
        return true;
    }
    if (element == -2) {
        return false;
    }
    return mUserElements[element]->isColorMapped();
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

bool FrameBuffer::setPostProcessData(PostProcessData const& data) {
    return mPostProcessing->set(data);
}

std::uint64_t FrameBuffer::getRamUsage() const {
    std::uint64_t const pixels = std::uint64_t(std::max(mImageSize.x, 0)) * std::uint64_t(std::max(mImageSize.y, 0));
    std::uint64_t bytes = sizeof(FrameBuffer);
    bytes += std::uint64_t(mChannels.size()) * (sizeof(FbChannel) + CHANNEL_BYTES_PER_PIXEL * pixels);
    bytes += ALPHA_BYTES_PER_PIXEL * pixels;
    SharedPtr<Bitmap<float, false>> const stamp = currentStamp();
    if (stamp) {
        bytes += 4 * std::uint64_t(stamp->pixelCount());
    }
    bytes += SPLAT_BYTES_PER_PIXEL * std::uint64_t(mSplattingPlane.pixelCount());
    return bytes;
}

Stack<SharedPtr<IRenderElement>, HeapAllocator, int> FrameBuffer::getAllElements() const {
    Stack<SharedPtr<IRenderElement>, HeapAllocator, int> all = mUserElements;
    for (int i = 0; i < mInternalElements.size(); ++i) {
        all.push(mInternalElements[i]);
    }
    return all;
}

int FrameBuffer::internalElementIndex(String const& name) const {
    for (int k = 0; k < mInternalElements.size(); ++k) {
        if (mInternalElements[k]->getName() == name) {
            return mUserElements.size() + k;
        }
    }
    return -1;
}

IRenderElement const* FrameBuffer::elementAt(int const element) const {
    int const users = mUserElements.size();
    return element < users ? mUserElements[element].get() : mInternalElements[element - users].get();
}

float FrameBuffer::getOverrideBlendParameter(int const element) const {
    return static_cast<VirtualBeautyElement const*>(mUserElements[element].get())->getBlendParameter();
}

float FrameBuffer::getSamplingFocusMultiplier(int const element) const {
    auto const* const focus = static_cast<SamplingFocusElement const*>(elementAt(element));
    float const multiplier = focus->getMultiplier();
    if (!focus->getDivideByPasses()) {
        return multiplier;
    }
    std::uint64_t const passes = mStats->getStatistic(Statistic::PASSES) + 1;
    return multiplier / float(passes);
}

float FrameBuffer::alphaAt(Pixel const pixel) const {
    std::int64_t const index = std::int64_t(pixel.y) * mImageSize.x + pixel.x;
    return coverage(mAlphaPlane[index], mChannels[0].pixels[index].w);
}

SharedPtr<Bitmap<float, false>> FrameBuffer::currentStamp() const {
    std::lock_guard<SimpleLock> const guard(mRenderStampMutex);
    return mRenderStampBitmap;
}

String FrameBuffer::renderStampText() const {
    std::lock_guard<SimpleLock> const guard(mRenderStampMutex);
    return mRenderStampText;
}

} // namespace Tessra

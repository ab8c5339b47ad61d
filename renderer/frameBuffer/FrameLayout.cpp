/*
 * Turns the settings and the host's elements into the fixed plan of a frame: which elements exist,
 * which of them own a film channel, and what stands in the map for the others. The constructor
 * does this in an order that matters: it puts the internal elements behind the host's, counts the
 * channels, checks the memory for that count, and then fills the channel table and the channel
 * map. The lookups afterwards rely on the same numbering, host elements first.
 */
#include "renderer/frameBuffer/FrameLayout.h"

#include "base/common/Exception.h"
#include "base/string/ToStr.h"
#include "base/system/SystemInfo.h"
#include "renderer/api/Settings.h"
#include "renderer/colorMapping/ColorMapping.h"
#include "renderer/frameBuffer/Film.h"
#include "renderer/renderElements/AdaptivityElements.h"
#include "renderer/renderElements/RenderElement.h"
#include "renderer/renderElements/RenderElementData.h"
#include "renderer/renderElements/RenderElementFactory.h"
#include "renderer/renderElements/VirtualElements.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Tessra {

namespace {

// True for the engines and VCM algorithms that trace from the lights and splat their hits onto
// the image.
bool splattingFor(RenderEngineType const engine, VcmMode const vcmMode) {
    // The mode counts only under the VCM engine; with another engine its value in the settings has
    // no effect.
    bool const vcmSplats = vcmMode == VcmMode::LightTracing || vcmMode == VcmMode::BDPT || vcmMode == VcmMode::VCM;
    return engine == RenderEngineType::LightTracer || (engine == RenderEngineType::VCM && vcmSplats);
}

bool isVirtual(IRenderElement const* element) {
    // An element not derived from Abstract::RenderElement fails the cast and counts as not
    // virtual, so hasChannel grants it a channel.
    auto const* const base = dynamic_cast<Abstract::RenderElement const*>(element);
    return base && base->isVirtual();
}

bool hasChannel(IRenderElement const* element) {
    // A DenoisedElement gets a channel even when it is virtual, since mDenoisedChannel has to name
    // a real one.
    return !isVirtual(element) || dynamic_cast<DenoisedElement const*>(element);
}

// The internal elements whose every sample is a square.
bool ofSquares(IRenderElement const* element) {
    return dynamic_cast<SqrBeautyElement const*>(element) || dynamic_cast<SqrVisibleDiffuseElement const*>(element) ||
           dynamic_cast<SqrVisibleNormalsElement const*>(element) || dynamic_cast<SqrHybridElement const*>(element);
}

// Takes the data by value: the names set here stay out of the caller's object, which
// addInternalElements reuses for a second element.
SharedPtr<IRenderElement> makeInternal(RenderElementData data, char const* typeName) {
    data.typeName = typeName;
    data.name = typeName;
    return createRenderElement(data);
}

// The elements that adaptive sampling and the denoiser need beside the user's: the squared beauty
// and the sampling focus for either, the denoiser's guides for the full filter, and its result.
void addInternalElements(Abstract::Settings const& settings, FrameLayout::Elements& internals) {
    bool const adaptivity = settings.value<SettingId::AdaptivityEnable>();
    DenoisingMode const filterType = settings.value<SettingId::DenoiseFilterType>();

    if (adaptivity || filterType != DenoisingMode::None) {
        RenderElementData data;
        // A setting below 1e-6 means no clamp, hence infinity. Otherwise a setting of 20 with a
        // matrixScale of 4 clamps at 5.
        float const clamp = settings.value<SettingId::ShadingFbSampleClamp>();
        // The setting is display-referred; the element clamps linear radiance.
        data.sqrBeautyClamp = clamp < 1e-6f ? std::numeric_limits<float>::infinity()
                                            : clamp / ColorMapping(settings.getPostProcessData()).matrixScale;
        internals.push(makeInternal(data, SqrBeautyElement::NAME));
        // Changed only after the squared beauty is made, which keeps the default; the sampling
        // focus still gets the same clamp.
        data.divideByPasses = false;
        internals.push(makeInternal(data, SamplingFocusElement::NAME));
    }
    if (filterType == DenoisingMode::Full) {
        for (char const* const typeName :
             {VisibleDiffuseElement::NAME, SqrVisibleDiffuseElement::NAME, VisibleNormalsElement::NAME,
              SqrVisibleNormalsElement::NAME, HybridElement::NAME, SqrHybridElement::NAME}) {
            internals.push(makeInternal(RenderElementData(), typeName));
        }
    }
    // Pushed last, so this element is behind any DenoisedElement of the host and is the one
    // mDenoisedChannel ends up naming.
    if (filterType != DenoisingMode::None) {
        internals.push(makeInternal(RenderElementData(), DenoisedElement::NAME));
    }
}

// Throws when the frame buffer of the image size with the channel count cannot fit in the
// computer's physical memory.
void refuseImagesLargerThanMemory(Pixel const size, int const channelCount) {
    std::uint64_t const needed = Film::bytesFor(size, channelCount);
    std::uint64_t const physical = getPhysicalMemorySize();
    // A physical size of 0 counts as unknown and lets the image through.
    if (physical > 0 && needed > physical) {
        constexpr std::uint64_t MB = 1 << 20;
        throw Exception("The image of " + toStr(size.x) + " x " + toStr(size.y) + " pixels with " +
                        toStr(channelCount) + " channel(s) needs " + toStr(std::int64_t(needed / MB)) +
                        " MB for its frame buffer; this computer has " + toStr(std::int64_t(physical / MB)) +
                        " MB of memory");
    }
}

} // namespace

FrameLayout::FrameLayout(Abstract::Settings const& settings, Stack<SharedPtr<IRenderElement>> const& users)
    : mImageSize(settings.getImageSize()),
      mSplatting(splattingFor(settings.value<SettingId::ShadingRenderEngine>(), settings.value<SettingId::GiVcmMode>())) {
    for (int i = 0; i < users.size(); ++i) {
        mUsers.push(users[i]);
    }
    // Step 1: the elements adaptive sampling and the denoiser read, which the user did not ask for.
    addInternalElements(settings, mInternals);
    Elements const list = allElements();
    int const n = list.size();
    // Starts at 1 for the beauty. This count and the filling loop below must both go by
    // hasChannel, or the channel index would run past the array or leave entries unfilled.
    int channelCount = 1;
    for (int i = 0; i < n; ++i) {
        channelCount += hasChannel(list[i].get()) ? 1 : 0;
    }
    refuseImagesLargerThanMemory(mImageSize, channelCount);

    // Step 2: one channel per element that has one, and each element's entry in the channel map.
    mChannels = Array<Channel, HeapAllocator, int>(channelCount);
    mChannels[0] = Channel{String("BEAUTY"), FbChannel::BEAUTY_ELEMENT_INDEX, false};
    // One entry more than there are elements, because the beauty's index -1 is stored at 0. An
    // ordinary element followed by a virtual VirtualBeautyElement gives the map {0, 1, -2} and two
    // channels.
    mChannelMap.setSize(n + 1);
    mChannelMap[0] = MAP_BEAUTY;
    int c = 1;
    for (int i = 0; i < n; ++i) {
        IRenderElement const* const element = list[i].get();
        // A virtual element of none of the types tested below keeps this entry and so shares the
        // beauty's channel.
        int entry = MAP_BEAUTY;
        if (hasChannel(element)) {
            if (dynamic_cast<DenoisedElement const*>(element)) {
                mDenoisedChannel = c;
            }
            mChannels[c] = Channel{element->getIdentifier(), i, ofSquares(element)};
            // The entry takes the index of the channel just filled, then c moves on to the next
            // free one.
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
}

FrameLayout::Elements FrameLayout::allElements() const {
    Elements all = mUsers;
    for (int i = 0; i < mInternals.size(); ++i) {
        all.push(mInternals[i]);
    }
    return all;
}

IRenderElement const* FrameLayout::elementAt(int const element) const {
    int const users = mUsers.size();
    // With 3 host elements, index 4 is mInternals[1]. The index must lie from 0 to elementCount()
    // - 1; the beauty's -1 is not handled here.
    return element < users ? mUsers[element].get() : mInternals[element - users].get();
}

// Searches the internal elements alone, so a host element of the same name is not found. The
// result counts in the whole list: the second internal element behind 3 host elements gives 4.
int FrameLayout::internalElementIndex(String const& name) const {
    for (int k = 0; k < mInternals.size(); ++k) {
        if (mInternals[k]->getName() == name) {
            return mUsers.size() + k;
        }
    }
    return -1;
}

Stack<int, HeapAllocator, int> FrameLayout::channelElements() const {
    Stack<int, HeapAllocator, int> elements;
    for (int c = 0; c < mChannels.size(); ++c) {
        // Elements without a channel leave gaps: with a virtual element between two ordinary ones
        // the result is {-1, 0, 2}.
        elements.push(mChannels[c].elementIndex);
    }
    return elements;
}

} // namespace Tessra

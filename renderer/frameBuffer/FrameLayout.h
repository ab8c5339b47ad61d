#pragma once

#include "base/common/Array.h"
#include "base/common/Object.h"
#include "base/common/SharedPtr.h"
#include "base/common/Stack.h"
#include "base/math/Pixel.h"
#include "base/string/String.h"
#include "renderer/frameBuffer/FbChannel.h"
#include "renderer/renderElements/IRenderElement.h"

namespace Tessra {

namespace Abstract {
class Settings;
}

// The layout of a frame: its image size, the host's render elements and the internal ones the
// settings ask for (adaptive sampling's and the denoiser's), which channel of the film holds the
// samples of each element, and whether the frame splats. Element indices: -1 the beauty, 0 and up
// the host's elements, then the internal ones.
//
// Threads: made by initFb and never changed after. A frame buffer replaces its layout whole and
// its layout copies share it, so any thread may read a layout it holds.
class FrameLayout : public Noncopyable {
public:
    using Elements = Stack<SharedPtr<IRenderElement>, HeapAllocator, int>;

    // One channel of the film: the name it goes by (the element's identifier, "BEAUTY" for the
    // beauty), its element, and whether every sample of it is a square (no mean of it is below 0).
    struct Channel {
        String name;
        int elementIndex = FbChannel::BEAUTY_ELEMENT_INDEX;
        bool ofSquares = false;
    };

    // Channel map values other than channel indices.
    static constexpr int MAP_BEAUTY = 0;
    static constexpr int MAP_VIRTUAL_BEAUTY = -2;
    static constexpr int MAP_RENDER_STAMP = -3;
    static constexpr int MAP_SAMPLING_FOCUS = -4;

    // A frame buffer's layout before its first initFb: no image, no elements, no channels.
    FrameLayout() = default;
    // The frame of the settings with the host's elements. Throws Exception, before anything is
    // allocated, when the frame buffer of the image with its channels cannot fit in the
    // computer's physical memory: the allocation would otherwise grow for minutes into swap.
    FrameLayout(Abstract::Settings const& settings, Stack<SharedPtr<IRenderElement>> const& users);

    Pixel imageSize() const noexcept { return mImageSize; }
    bool splatting() const noexcept { return mSplatting; }

    Elements const& users() const noexcept { return mUsers; }
    Elements const& internals() const noexcept { return mInternals; }
    // The user elements, then the internal ones.
    Elements allElements() const;
    int elementCount() const noexcept { return mUsers.size() + mInternals.size(); }
    // The element at an index of the whole list.
    IRenderElement const* elementAt(int element) const;
    // The index of the first internal element with that name; -1 without one.
    int internalElementIndex(String const& name) const;

    // The channels: the beauty, then one per element that has one.
    int channelCount() const noexcept { return mChannels.size(); }
    Channel const& channel(int const c) const { return mChannels[c]; }
    // The element's entry in the channel map (element -1 is the beauty): a channel index (>= 1),
    // the beauty's channel (0) or one of the MAP_* values.
    int channelMapEntry(int const element) const { return mChannelMap[element + 1]; }
    // The channel of the last Denoised element; -1 without one.
    int denoisedChannel() const noexcept { return mDenoisedChannel; }
    // Each channel's element, the film's routing of accumulate's values (Film::fit).
    Stack<int, HeapAllocator, int> channelElements() const;

private:
    Pixel mImageSize = Pixel::ZERO;
    bool mSplatting = false;
    Elements mUsers;
    Elements mInternals;
    // Entry k describes element index k - 1.
    Stack<int, HeapAllocator, int> mChannelMap;
    Array<Channel, HeapAllocator, int> mChannels;
    int mDenoisedChannel = -1;
};

} // namespace Tessra

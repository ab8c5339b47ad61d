#pragma once

#include "renderer/frameBuffer/FrameBuffer.h"

namespace Tessra::Testing {

// The frame buffer's private state, for tests that set pixels, planes and the render stamp to
// chosen values or read them back as stored. Each function returns the member of that name.
struct FrameBufferAccess {
    using Channels = Array<FbChannel, HeapAllocator, int>;
    using Elements = Stack<SharedPtr<IRenderElement>, HeapAllocator, int>;

    static Pixel& imageSize(FrameBuffer& frameBuffer) { return frameBuffer.mImageSize; }
    static Channels& channels(FrameBuffer& frameBuffer) { return frameBuffer.mChannels; }
    static Channels const& channels(FrameBuffer const& frameBuffer) { return frameBuffer.mChannels; }
    static Bitmap<float, false>& alphaPlane(FrameBuffer& frameBuffer) { return frameBuffer.mAlphaPlane; }
    static Bitmap<float, false> const& alphaPlane(FrameBuffer const& frameBuffer) { return frameBuffer.mAlphaPlane; }
    static Bitmap<Rgb, false>& splattingPlane(FrameBuffer& frameBuffer) { return frameBuffer.mSplattingPlane; }
    static Bitmap<Rgb, false> const& splattingPlane(FrameBuffer const& frameBuffer) {
        return frameBuffer.mSplattingPlane;
    }
    static Stack<int, HeapAllocator, int> const& channelMap(FrameBuffer const& frameBuffer) {
        return frameBuffer.mChannelMap;
    }
    static Elements const& internalElements(FrameBuffer const& frameBuffer) { return frameBuffer.mInternalElements; }
    static int denoisedChannel(FrameBuffer const& frameBuffer) { return frameBuffer.mDenoisedChannel; }
    static std::atomic<bool>& denoisedValid(FrameBuffer& frameBuffer) { return frameBuffer.mDenoisedValid; }
    static PostProcessing& postProcess(FrameBuffer const& frameBuffer) { return *frameBuffer.mPostProcessing; }
    static bool& isDrSlave(FrameBuffer& frameBuffer) { return frameBuffer.mIsDrSlave; }
    static FontRenderer const& fontRenderer(FrameBuffer const& frameBuffer) { return frameBuffer.mFontRenderer; }
    static SharedPtr<Bitmap<float, false>>& renderStampBitmap(FrameBuffer& frameBuffer) {
        return frameBuffer.mRenderStampBitmap;
    }
    // The engine's light paths of this frame, as if it had counted so many.
    static void setLocalSplatPaths(FrameBuffer& frameBuffer, std::int64_t const paths) {
        frameBuffer.mSplatPaths.setLocal(paths);
    }
    // A merge's hold of the accumulation gate, which workers' chunks wait for.
    static AccumulationGate& accumulationGate(FrameBuffer& frameBuffer) { return frameBuffer.mAccumulationGate; }
};

} // namespace Tessra::Testing

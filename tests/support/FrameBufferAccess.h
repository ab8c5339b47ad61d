#pragma once

#include "renderer/frameBuffer/FrameBuffer.h"

namespace Tessra::Testing {

// The frame buffer's private state, for tests that set pixels, planes and the render stamp to
// chosen values or read them back as stored. Each function returns the member of that name.
struct FrameBufferAccess {
    using Channels = Array<FbChannel, HeapAllocator, int>;

    static Channels& channels(FrameBuffer& frameBuffer) { return frameBuffer.mFilm.mChannels; }
    static Channels const& channels(FrameBuffer const& frameBuffer) { return frameBuffer.mFilm.mChannels; }
    static Bitmap<float, false>& alphaPlane(FrameBuffer& frameBuffer) { return frameBuffer.mFilm.mAlphaSums; }
    static Bitmap<float, false> const& alphaPlane(FrameBuffer const& frameBuffer) {
        return frameBuffer.mFilm.mAlphaSums;
    }
    static Bitmap<Rgb, false>& splattingPlane(FrameBuffer& frameBuffer) { return frameBuffer.mFilm.mSplats; }
    static Bitmap<Rgb, false> const& splattingPlane(FrameBuffer const& frameBuffer) {
        return frameBuffer.mFilm.mSplats;
    }
    static std::atomic<bool>& denoisedValid(FrameBuffer& frameBuffer) { return frameBuffer.mDenoisedValid; }
    static PostProcessing& postProcess(FrameBuffer const& frameBuffer) { return *frameBuffer.mPostProcessing; }
    static bool& isDrSlave(FrameBuffer& frameBuffer) { return frameBuffer.mIsDrSlave; }
    static SharedPtr<Bitmap<float, false> const>& renderStampBitmap(FrameBuffer& frameBuffer) {
        return frameBuffer.mRenderStamp.mBitmap;
    }
    // The engine's light paths of this frame, as if it had counted so many.
    static void setLocalSplatPaths(FrameBuffer& frameBuffer, std::int64_t const paths) {
        frameBuffer.mFilm.mSplatPaths.setLocal(paths);
    }
    // A merge's hold of the accumulation gate, which workers' chunks wait for.
    static AccumulationGate& accumulationGate(FrameBuffer& frameBuffer) { return frameBuffer.mFilm.mGate; }
};

} // namespace Tessra::Testing

#pragma once

#include "renderer/frameBuffer/FrameBuffer.h"

namespace Tessra::Testing {

// What a frame buffer's film stores, read as stored: per channel the weighted means with the
// weight in lane w, the alpha sums and the splats, for tests that check a dump, a merge or a clear
// to the bit (readouts give them normalised and post-processed). Read-only: a test brings the film
// into a state only through the frame buffer's own operations (FilmSamples).
struct FilmProbe {
    static int channelCount(FrameBuffer const& frameBuffer) { return frameBuffer.film().mChannels.size(); }
    static Bitmap<Rgb, false> const& channel(FrameBuffer const& frameBuffer, int const channel) {
        return frameBuffer.film().mChannels[channel].pixels;
    }
    static Bitmap<float, false> const& alphaSums(FrameBuffer const& frameBuffer) {
        return frameBuffer.film().mAlphaSums;
    }
    // 0 x 0 while the frame does not splat.
    static Bitmap<Rgb, false> const& splats(FrameBuffer const& frameBuffer) { return frameBuffer.film().mSplats; }
};

} // namespace Tessra::Testing

#pragma once

#include "renderer/frameBuffer/FrameBuffer.h"

#include <cstdint>

namespace Tessra::Testing {

// What a frame buffer's film stores, read as stored: per channel the weighted means with the
// weight in lane w, the alpha sums and the splats, for tests that check a dump, a merge or a clear
// to the bit (readouts give them normalised and post-processed). Read-only: a test brings the film
// into a state only through the frame buffer's own operations, under the holds they need, as
// trace does.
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

    // The frame's engine traces `paths` light paths that leave splatAt(pixel) at every pixel of the
    // splatting plane (Rgb() where they leave none), counted and added as a worker does it: within
    // one hold of the gate.
    template <typename SplatAt>
    static void trace(FrameBuffer& frameBuffer, std::int64_t const paths, SplatAt const& splatAt) {
        Film& film = frameBuffer.film();
        Film::ChunkHold const gate = film.holdForChunk();
        film.countSplatPaths(paths);
        Pixel const size = film.splatPlaneSize();
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                film.addSplat(film.splatIndex(Pixel(x, y)), splatAt(Pixel(x, y)));
            }
        }
    }
    // Light paths that leave no splat.
    static void trace(FrameBuffer& frameBuffer, std::int64_t const paths) {
        Film::ChunkHold const gate = frameBuffer.film().holdForChunk();
        frameBuffer.film().countSplatPaths(paths);
    }
};

} // namespace Tessra::Testing

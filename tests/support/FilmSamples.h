#pragma once

#include "base/common/Iterator.h"
#include "base/common/Stack.h"
#include "renderer/frameBuffer/FrameBuffer.h"

#include <cstdint>
#include <vector>

namespace Tessra::Testing {

// Samples added to a frame buffer's film as a render worker adds them (Film.h): under a chunk's
// hold, one sample into the channels of a pixel. Tests and benchmarks bring a film to chosen
// values this way, so that it holds only what a render could have left there. A pixel without
// samples that takes one of weight w holds the sample's values as its means (value * w / w, exact
// where w is a power of 2), the weight w and the alpha sum alpha * w.
class FilmSamples {
public:
    // For the frame buffer's current layout; a new initFb needs a new one.
    explicit FilmSamples(FrameBuffer& frameBuffer)
        : mFrameBuffer(frameBuffer),
          mChannelElements(frameBuffer.layout().channelElements()),
          mValues(std::size_t(frameBuffer.layout().allElements().size())) {}

    // Adds one sample at `pixel` with the sample's alpha and weight: `value(0)` is the beauty's
    // colour, `value(c)` channel c's value when its lane w is above 0 (otherwise the channel takes
    // none). The calling thread may hold the film's gate already (a nested hold), so that a loop
    // over many pixels takes the lock once.
    template <typename Value>
    void add(Pixel const pixel, Value const& value, float const alpha, float const weight) {
        Film& film = mFrameBuffer.film();
        Film::ChunkHold const hold = film.holdForChunk();
        for (int c = 1; c < mChannelElements.size(); ++c) {
            mValues[std::size_t(mChannelElements[c])] = value(c);
        }
        Iterator<Rgb const> const values(mValues.data());
        film.accumulate(pixel, value(0), alpha, weight, &values);
    }

    // The pixel returned to no samples (clearFb), then given one sample as add gives it: it holds
    // exactly that sample.
    template <typename Value>
    void set(Pixel const pixel, Value const& value, float const alpha, float const weight) {
        mFrameBuffer.clearFb(Bucket(pixel, Pixel(pixel.x + 1, pixel.y + 1)), false);
        add(pixel, value, alpha, weight);
    }

    // The same colour in every channel.
    struct Uniform {
        Rgb color;
        Rgb operator()(int) const {
            Rgb value = color;
            value.w = 1.f;
            return value;
        }
    };
    // A colour in the beauty, no value in the other channels.
    struct Beauty {
        Rgb color;
        Rgb operator()(int const channel) const { return channel == 0 ? color : Rgb(); }
    };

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

private:
    FrameBuffer& mFrameBuffer;
    Stack<int, HeapAllocator, int> const mChannelElements;
    // One entry per element of the frame's list, as accumulate reads them.
    std::vector<Rgb> mValues;
};

} // namespace Tessra::Testing

#pragma once

#include "renderer/frameBuffer/FrameBuffer.h"

#include <cstdint>
#include <type_traits>

namespace Tessra::Testing {

// A plane of a film read through the film's public reads, as readouts read it: every word loaded
// atomically (FilmAtomics), each read a value of its moment.
template <typename Word>
class FilmPlaneView {
public:
    FilmPlaneView(Word const* const words, Pixel const size) : mWords(words), mSize(size) {}

    Pixel size() const noexcept { return mSize; }
    int width() const noexcept { return mSize.x; }
    int height() const noexcept { return mSize.y; }
    std::int64_t pixelCount() const noexcept { return std::int64_t(mSize.x) * mSize.y; }
    // Where the film keeps the plane (whether a fit kept it), not for reading.
    Word const* data() const noexcept { return mWords; }

    Word operator[](std::int64_t const index) const noexcept {
        Word word;
        if constexpr (std::is_same_v<Word, float>) {
            word = FilmAtomics::load(mWords[index]);
        } else {
            FilmAtomics::store(word, FilmAtomics::load(mWords[index]));
        }
        return word;
    }
    Word operator()(int const x, int const y) const noexcept { return (*this)[std::int64_t(y) * mSize.x + x]; }

    Bitmap<Word, false> copy() const {
        Bitmap<Word, false> words(mSize);
        for (std::int64_t i = 0; i < pixelCount(); ++i) {
            words[i] = (*this)[i];
        }
        return words;
    }

private:
    Word const* mWords;
    Pixel mSize;
};

// What a frame buffer's film stores, read as stored: per channel the weighted means with the
// weight in lane w, the alpha sums and the splats, for tests that check a dump, a merge or a clear
// to the bit (readouts give them normalised and post-processed). Read-only, through the film's
// public reads: a test brings the film into a state only through the frame buffer's own
// operations (FilmSamples).
struct FilmProbe {
    static int channelCount(FrameBuffer const& frameBuffer) { return frameBuffer.film().channelCount(); }
    static FilmPlaneView<Rgb> channel(FrameBuffer const& frameBuffer, int const channel) {
        Film const& film = frameBuffer.film();
        return FilmPlaneView<Rgb>(film.pixels(channel), film.allocated() ? film.size() : Pixel::ZERO);
    }
    static FilmPlaneView<float> alphaSums(FrameBuffer const& frameBuffer) {
        Film const& film = frameBuffer.film();
        return FilmPlaneView<float>(film.alphaSums(), film.allocated() ? film.size() : Pixel::ZERO);
    }
    // 0 x 0 while the frame does not splat.
    static FilmPlaneView<Rgb> splats(FrameBuffer const& frameBuffer) {
        Film const& film = frameBuffer.film();
        return FilmPlaneView<Rgb>(film.splats(), film.splatPlaneSize());
    }
};

} // namespace Tessra::Testing

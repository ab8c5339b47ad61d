#include "renderer/frameBuffer/Film.h"

#include <algorithm>
#include <type_traits>

namespace Tessra {

namespace {

// Bytes a pixel takes: each channel's colour and weight, the alpha sum, and the splatting plane
// that light tracing adds.
constexpr std::uint64_t CHANNEL_BYTES_PER_PIXEL = sizeof(Rgb);
constexpr std::uint64_t ALPHA_BYTES_PER_PIXEL = sizeof(float);
constexpr std::uint64_t SPLAT_BYTES_PER_PIXEL = sizeof(Rgb);

// Sizes a plane and clears it when the size changes; the same size keeps its values.
template <typename T>
void fitPlane(Bitmap<T, false>& plane, Pixel const size) {
    if (!(plane.size() == size)) {
        plane.resize(size);
        std::fill(plane.data(), plane.data() + plane.pixelCount(), T());
    }
}

// Zeroes the bucket's words of a plane that readouts may read meanwhile.
template <typename T>
void clearRect(Bitmap<T, false>& plane, Bucket const& bucket) {
    for (int y = bucket.start.y; y < bucket.end.y; ++y) {
        T* const row = plane.data() + std::int64_t(y) * plane.width();
        for (int x = bucket.start.x; x < bucket.end.x; ++x) {
            if constexpr (std::is_same_v<T, float>) {
                FilmAtomics::store(row[x], 0.f);
            } else {
                FilmAtomics::store(row[x], Float4(0.f));
            }
        }
    }
}

// The window's rows of a plane of the image's width, copied row by row into `target`.
template <typename T>
void copyRows(T const* const plane, int const width, Bucket const& window, Bitmap<T, false>& target) {
    int const windowWidth = window.end.x - window.start.x;
    target.resize(Pixel(windowWidth, window.end.y - window.start.y));
    for (int y = window.start.y; y < window.end.y; ++y) {
        T const* const source = plane + std::int64_t(y) * width + window.start.x;
        std::copy(source, source + windowWidth, target.data() + std::int64_t(y - window.start.y) * windowWidth);
    }
}

} // namespace

std::uint64_t Film::bytesFor(Pixel const size, int const channels) noexcept {
    std::uint64_t const pixels = std::uint64_t(std::max(size.x, 0)) * std::uint64_t(std::max(size.y, 0));
    return pixels * (CHANNEL_BYTES_PER_PIXEL * std::uint64_t(std::max(channels, 0)) + ALPHA_BYTES_PER_PIXEL +
                     SPLAT_BYTES_PER_PIXEL);
}

Film::Film() : mLayout(makeSharedPtr<FrameLayout>()) {}

void Film::fit(SharedPtr<FrameLayout const> const& layout) {
    AccumulationGate::ExclusiveHold const exclusive(mGate);
    fitHeld(layout);
    mDenoised.store(false, std::memory_order_release);
}

void Film::fitHeld(SharedPtr<FrameLayout const> const& layout) {
    Stack<int, HeapAllocator, int> const channelElements = layout->channelElements();
    Pixel const size = layout->imageSize();
    mLayout = layout;
    mSize = size;
    // Step 1: the channels; a new count starts them all empty, a new size each one.
    if (mChannels.size() != channelElements.size()) {
        Array<FbChannel, HeapAllocator, int> fresh(channelElements.size());
        mChannels.swap(fresh);
    }
    for (int c = 0; c < mChannels.size(); ++c) {
        mChannels[c].elementIndex = channelElements[c];
        fitPlane(mChannels[c].pixels, size);
    }
    fitPlane(mAlphaSums, size);
    // Step 2: the splatting plane. A new plane comes with new counts; the same plane keeps its
    // splats and their paths.
    if (!layout->splatting()) {
        mSplats = Bitmap<Rgb, false>();
        mSplatPaths.release();
    } else if (!(mSplats.size() == size)) {
        fitPlane(mSplats, size);
        mSplatPaths.reset(size.y);
    }
}

void Film::adopt(SharedPtr<FrameLayout const> const& layout, bool const denoised) {
    AccumulationGate::ExclusiveHold const exclusive(mGate);
    mLayout = layout;
    mSize = layout->imageSize();
    Array<FbChannel, HeapAllocator, int> channels(layout->channelCount());
    Stack<int, HeapAllocator, int> const elements = layout->channelElements();
    for (int c = 0; c < channels.size(); ++c) {
        channels[c].elementIndex = elements[c];
    }
    mChannels.swap(channels);
    mAlphaSums = Bitmap<float, false>();
    mSplats = Bitmap<Rgb, false>();
    mSplatPaths.release();
    mDenoised.store(denoised, std::memory_order_release);
}

void Film::allocate() {
    AccumulationGate::ExclusiveHold const exclusive(mGate);
    releaseHeld();
    fitHeld(mLayout);
}

SharedPtr<FrameLayout const> Film::currentLayout() const {
    ChunkHold const gate = holdForChunk();
    return mLayout;
}

void Film::release() {
    AccumulationGate::ExclusiveHold const exclusive(mGate);
    releaseHeld();
}

void Film::releaseHeld() {
    for (int c = 0; c < mChannels.size(); ++c) {
        mChannels[c].pixels = Bitmap<Rgb, false>();
    }
    mAlphaSums = Bitmap<float, false>();
    mSplats = Bitmap<Rgb, false>();
    mSplatPaths.release();
}

void Film::startFrame() {
    // A band's clear on a slave's dumper thread cannot fall between the count's restart and the
    // rows' marks.
    AccumulationGate::ExclusiveHold const exclusive(mGate);
    mSplatPaths.startFrame();
}

void Film::clear(Bucket const& bucket, bool const keepColors) {
    AccumulationGate::ExclusiveHold const exclusive(mGate);
    clearHeld(bucket, keepColors);
}

void Film::clearHeld(Bucket const& bucket, bool const keepColors) {
    // The flag goes first: a readout that still sees it blends pixels that are cleared meanwhile
    // for one refresh at most, never a cleared channel for good.
    mDenoised.store(false, std::memory_order_release);
    for (int c = 0; c < mChannels.size(); ++c) {
        Bitmap<Rgb, false>& pixels = mChannels[c].pixels;
        for (int y = bucket.start.y; y < bucket.end.y; ++y) {
            Rgb* const row = pixels.data() + std::int64_t(y) * pixels.width();
            for (int x = bucket.start.x; x < bucket.end.x; ++x) {
                if (keepColors) {
                    FilmAtomics::store(row[x].w, 0.f);
                } else {
                    FilmAtomics::store(row[x], Float4(0.f));
                }
            }
        }
    }
    if (splatting()) {
        clearRect(mSplats, bucket);
        if (bucket.start.x < bucket.end.x) {
            mSplatPaths.clearRows(bucket.start.y, bucket.end.y);
        }
    }
    clearRect(mAlphaSums, bucket);
}

Optional<Bucket> Film::windowOf(Bucket const& bucket) const noexcept {
    Bucket const window(bucket.start, bucket.end == Pixel::ZERO ? mSize : bucket.end);
    if (mChannels.empty() || !allocated() || window.start.x < 0 || window.start.y < 0 || window.end.x > mSize.x ||
        window.end.y > mSize.y || window.start.x >= window.end.x || window.start.y >= window.end.y) {
        return NULL_OPTIONAL;
    }
    return window;
}

std::int64_t Film::mostSplatPaths(Bucket const& window) const noexcept {
    std::int64_t most = 0;
    for (int y = window.start.y; y < window.end.y && splatting(); ++y) {
        most = std::max(most, splatPaths(y));
    }
    return most;
}

Optional<FilmWindow> Film::copyStrip(DumpStart const& dump, int const firstRow, int const endRow) const {
    AccumulationGate::ExclusiveHold const exclusive(mGate);
    if (mLayout != dump.layout) {
        return NULL_OPTIONAL;
    }
    return copyHeld(Bucket(Pixel(dump.window.start.x, firstRow), Pixel(dump.window.end.x, endRow)), dump.paths);
}

Expected<FilmWindow, Film::BandRefusal> Film::takeWindow(Bucket const& bucket,
                                                         SharedPtr<FrameLayout const> const& layout) {
    AccumulationGate::ExclusiveHold const exclusive(mGate);
    if (mLayout != layout) {
        return Expected<FilmWindow, BandRefusal>(BandRefusal::SET_UP_ANEW, Detail::ExpectedErrorTag());
    }
    Optional<Bucket> const window = windowOf(bucket);
    if (!window) {
        return Expected<FilmWindow, BandRefusal>(BandRefusal::NO_WINDOW, Detail::ExpectedErrorTag());
    }
    FilmWindow copy = copyHeld(window.value(), mostSplatPaths(window.value()));
    clearHeld(window.value(), true);
    return copy;
}

FilmWindow Film::copyHeld(Bucket const& rows, std::int64_t const paths) const {
    FilmWindow copy;
    copy.layout = mLayout;
    copy.window = rows;
    // Step 1: every channel's pixels as stored, and the alpha of the beauty's samples.
    copy.channels = Array<Bitmap<Rgb, false>, HeapAllocator, int>(mChannels.size());
    for (int c = 0; c < mChannels.size(); ++c) {
        copyRows(mChannels[c].pixels.data(), mSize.x, rows, copy.channels[c]);
    }
    Bitmap<Rgb, false> const& beauty = copy.channels[0];
    copyRows(mAlphaSums.data(), mSize.x, rows, copy.alpha);
    for (std::int64_t i = 0; i < copy.alpha.pixelCount(); ++i) {
        copy.alpha[i] = coverage(copy.alpha[i], beauty[i].w);
    }
    if (!splatting()) {
        return copy;
    }
    // Step 2: each row's splats weighed by the dump's paths: a row that counts them keeps its
    // splats as stored, another is scaled to them, so that each row gives the image it gave.
    copy.paths = paths;
    copyRows(mSplats.data(), mSize.x, rows, copy.splats);
    int const width = copy.splats.width();
    for (int y = 0; y < copy.splats.height(); ++y) {
        std::int64_t const count = splatPaths(rows.start.y + y);
        if (count == paths) {
            continue;
        }
        float const scale = count > 0 ? float(double(paths) / double(count)) : 0.f;
        Rgb* const row = copy.splats.data() + std::int64_t(y) * width;
        for (int x = 0; x < width; ++x) {
            row[x] = Rgb(row[x].r * scale, row[x].g * scale, row[x].b * scale);
        }
    }
    return copy;
}

} // namespace Tessra

#pragma once

#include "base/common/Array.h"
#include "base/common/Iterator.h"
#include "base/common/Object.h"
#include "base/common/Optional.h"
#include "base/common/Stack.h"
#include "base/math/Bitmap.h"
#include "base/math/Float4.h"
#include "base/math/Pixel.h"
#include "renderer/frameBuffer/AccumulationGate.h"
#include "renderer/frameBuffer/FbChannel.h"
#include "renderer/frameBuffer/FilmWindow.h"
#include "renderer/frameBuffer/FrameLayout.h"
#include "renderer/frameBuffer/SampleRange.h"
#include "renderer/frameBuffer/SplatPathCounts.h"
#include "renderer/structs/Bucket.h"
#include "renderer/structs/Rgb.h"

#include <smmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace Tessra {

// The accumulation of a frame and its gate: per channel and pixel a weighted running mean of the
// samples, per pixel the sum of the samples' alpha times weight, the splatting plane of the
// light-tracing engines with the light paths its rows come from, all of it fitted to the frame's
// layout (which element each channel holds), which it keeps. The frame buffer holds one; the
// post-processing, the render stamp and the file formats are beside it.
//
// What a render worker may do with it, and nothing else:
//   1. Hold the gate shared for one chunk of work, never per sample: holdForChunk() (a scoped
//      hold). A thread that holds it already (a chunk run inside another chunk's wait for a task)
//      is granted a nested hold at once.
//   2. Inside the hold, add: accumulate() into the pixels of its own chunk (two samples into one
//      pixel at the same moment are not serialised and one of them is lost, so an engine keeps
//      the pixels of its workers apart), addSplat() anywhere (one atomic add per channel), and
//      countSplatPaths() for the light paths whose splats it adds, within the same hold as those
//      splats (OrderedSplats does both).
//   3. Never call an operation of the exclusive hold while it holds the gate: it would wait for
//      itself, and throws Exception naming the thread instead.
// Workers read nothing of it: samples go in, and images come out through the frame buffer.
//
// The operations of the exclusive hold take it themselves for their own work, and no worker adds
// meanwhile: fitting to a layout and freeing the planes, a frame's start, a clear, a dump's copy of
// a window (with a band's clear as one step) and a merge's change. A copy or a change sees the
// planes with the layout they were fitted to. A waiting exclusive hold goes before new shared
// holds, so a busy render cannot starve it.
//
// Readouts read the planes without a lock, beside all of it (the lock-free reads below): a pixel
// is one 16-byte word, means and weight together, written with one aligned store and read with
// one aligned load, so that it is seen before or after an update and never half of one; splats and
// path counts are read atomically. A readout's alpha may divide a newer alpha sum by an older
// weight; a dump's copy never does. No readout runs beside fit and release, which the host calls
// between frames on the thread that reads the window.
namespace Testing {
struct FilmProbe;
}

class Film : public Noncopyable {
public:
    using ChunkHold = AccumulationGate::SharedHold;

    // The planes as a merge changes them, handed out under the exclusive hold only (changeHeld).
    struct HeldPlanes {
        // The layout the planes were fitted to.
        SharedPtr<FrameLayout const> const& layout;
        Pixel size;
        Array<FbChannel, HeapAllocator, int>& channels;
        float* alphaSums;
        // Null while splatting is off.
        Rgb* splats;
        SplatPathCounts& paths;
    };

    // The smallest weight a pixel's alpha sum is divided by, so that a pixel without samples has
    // alpha 0.
    static constexpr float MIN_ALPHA_WEIGHT = 1e-6f;
    // A pixel's alpha: its alpha sum over its beauty weight, exactly 1 where every sample covered
    // it.
    static float coverage(float const alphaSum, float const weight) noexcept {
        return alphaSum / std::max(weight, MIN_ALPHA_WEIGHT);
    }

    // The bytes that the planes of an image with `channels` channels take at most (with a
    // splatting plane).
    static std::uint64_t bytesFor(Pixel size, int channels) noexcept;

    // An empty layout, no planes.
    Film();

    // --- Between frames: the host, with no readout beside it (the exclusive hold) ---

    // Takes the layout and sizes the planes to it: one channel per channel of the layout, and a
    // splatting plane when it splats. Planes of an unchanged size keep their samples (the channels
    // only when their count is unchanged too), a splatting plane its splats with their light
    // paths; every other plane starts empty, a new splatting plane with no path counted.
    void fit(SharedPtr<FrameLayout const> const& layout);
    // Takes the layout without planes, as release leaves them (a layout copy's film).
    void adopt(SharedPtr<FrameLayout const> const& layout);
    // Frees every plane; the layout stays.
    void release();
    bool allocated() const noexcept { return mAlphaSums.pixelCount() != 0; }
    // The layout, on the host's thread or while no fit can come.
    FrameLayout const& layout() const noexcept { return *mLayout; }
    // The layout, taken under a shared hold on any thread.
    SharedPtr<FrameLayout const> currentLayout() const;

    // --- Render workers ---

    ChunkHold holdForChunk() const { return ChunkHold(mGate); }

    // Adds one sample at a pixel inside the image: the colour into the beauty, alpha * weight into
    // the alpha sums and, when `values` is given, each element's value into the element's channel.
    // `values` holds one Rgb per element of the frame's list (FrameLayout::allElements); an entry
    // whose lane 3 is not above 0 carries no value for this sample. A sample of weight 0 into a
    // pixel without weight changes nothing. Colours and alpha are brought into the frame's range
    // first (sampleInRange; an alpha that is not finite or beyond the bound adds nothing) and
    // counted when they were not in it. No lock, no allocation, no bounds check.
    void accumulate(Pixel const pixel, Rgb const& color, float const alpha, float const weight,
                    Iterator<Rgb const> const* const values) noexcept {
        std::int64_t const index = std::int64_t(pixel.y) * mSize.x + pixel.x;
        __m128 const sampleWeight = _mm_set1_ps(weight);
        FbChannel* const channel = mChannels.data();
        addSample(channel[0].pixels.data() + index, color.toFloat4(), sampleWeight);
        int const channelCount = mChannels.size();
        if (values && channelCount > 1) {
            Rgb const* const entries = values->get();
            for (int c = 1; c < channelCount; ++c) {
                Rgb const& value = entries[channel[c].elementIndex];
                if (value.w > 0.f) {
                    addSample(channel[c].pixels.data() + index, value.toFloat4(), sampleWeight);
                }
            }
        }
        float const alphaSample = alpha * weight;
        if (std::fabs(alphaSample) <= MAX_SAMPLE_VALUE) {
            mAlphaSums[index] += alphaSample;
        } else {
            countOutOfRange();
        }
    }

    // The splatting plane: its size (0 x 0 while splatting is off), a pixel's index in it, and
    // the addition of a linear-RGB colour at an index, brought into the frame's range (counted when
    // it was not in it), each channel with one atomic add so that no worker's splat overwrites
    // another's. No lock, no allocation, no bounds check.
    bool splatting() const noexcept { return mSplats.pixelCount() != 0; }
    Pixel splatPlaneSize() const noexcept { return mSplats.size(); }
    std::int64_t splatIndex(Pixel const pixel) const noexcept {
        return std::int64_t(pixel.y) * mSplats.width() + pixel.x;
    }
    void addSplat(std::int64_t const index, Rgb const& splat) noexcept {
        bool outOfRange = false;
        Rgb const color = Rgb::fromFloat4(sampleInRange(splat.toFloat4(), outOfRange));
        if (outOfRange) {
            countOutOfRange();
        }
        Rgb& target = mSplats.data()[index];
        std::atomic_ref<float>(target.r).fetch_add(color.r, std::memory_order_relaxed);
        std::atomic_ref<float>(target.g).fetch_add(color.g, std::memory_order_relaxed);
        std::atomic_ref<float>(target.b).fetch_add(color.b, std::memory_order_relaxed);
    }

    // More light paths of the engine's frame (SplatPathCounts): every row's weight in the image
    // follows from the paths it counts. The engine's paths of this frame so far.
    void countSplatPaths(std::int64_t const paths) noexcept { mSplatPaths.count(paths); }
    std::int64_t localSplatPaths() const noexcept { return mSplatPaths.local(); }

    // How many samples and splats were brought into range since the last call; starts the count anew.
    std::uint64_t takeOutOfRangeCount() noexcept { return mOutOfRangeCount.exchange(0, std::memory_order_relaxed); }

    // Writes the pixels of a channel that no worker adds to (the denoiser's image), under a shared
    // hold as a worker writes: image pixel (x, y) goes to (region.start.x + x, region.start.y + y)
    // for the region's rows and the image's columns.
    template <typename Image>
    void storeChannel(int const channel, Image const& image, Bucket const& region) {
        ChunkHold const gate = holdForChunk();
        Bitmap<Rgb, false>& target = mChannels[channel].pixels;
        for (int y = region.start.y; y < region.end.y; ++y) {
            for (int x = 0; x < image.width(); ++x) {
                target(region.start.x + x, y) = image(x, y - region.start.y);
            }
        }
    }

    // --- The exclusive hold ---

    // A frame of the splatting engine starts: its path count restarts at 0, and so does every
    // row's count of it. What was merged into a row stays until the row is cleared.
    void startFrame();
    // Returns the bucket's pixels to no samples (with keepColors only the weights are zeroed: the
    // means stay visible until the next sample replaces them), clears its splats and makes its rows
    // count no light path (an empty bucket clears nothing).
    void clear(Bucket const& bucket, bool keepColors);
    // The window of the bucket (an end of (0, 0) stands for the image size) as it stands, with the
    // layout: each pixel's alpha with its weight, each row's splats with their paths. Empty when
    // the window holds no pixel or is no part of the image (of the film before its first fit).
    Optional<FilmWindow> copyWindow(Bucket const& bucket) const;
    // The window's copy and its clear with keepColors as one step: a sample lands in this copy or
    // in the next.
    Optional<FilmWindow> takeWindow(Bucket const& bucket);
    // Runs change(HeldPlanes&) while no worker adds, and returns what it returns.
    template <typename Change>
    decltype(auto) changeHeld(Change&& change) {
        AccumulationGate::ExclusiveHold const exclusive(mGate);
        HeldPlanes planes{mLayout,    mSize,      mChannels, mAlphaSums.data(), splatting() ? mSplats.data() : nullptr,
                          mSplatPaths};
        return change(planes);
    }

    // --- Lock-free reads ---

    Pixel size() const noexcept { return mSize; }
    int channelCount() const noexcept { return mChannels.size(); }
    // Channel c's pixels (the beauty is channel 0), the alpha sums and the splatting plane (null
    // while splatting is off), each row by row over the image. Read a splat with loadSplat.
    Rgb const* pixels(int const channel) const noexcept { return mChannels[channel].pixels.data(); }
    float const* alphaSums() const noexcept { return mAlphaSums.data(); }
    Rgb const* splats() const noexcept { return splatting() ? mSplats.data() : nullptr; }
    // A pixel of the splatting plane while workers may add to it: each channel read atomically.
    static Float4 loadSplat(Rgb const* const splats, std::int64_t const index) noexcept {
        Rgb& pixel = const_cast<Rgb&>(splats[index]);
        return Float4(std::atomic_ref<float>(pixel.r).load(std::memory_order_relaxed),
                      std::atomic_ref<float>(pixel.g).load(std::memory_order_relaxed),
                      std::atomic_ref<float>(pixel.b).load(std::memory_order_relaxed), 0.f);
    }
    // The light paths of a row's splats, and the splats' weight in the image: the image's pixel
    // count over the paths; 0 without paths.
    std::int64_t splatPaths(int const row) const noexcept { return mSplatPaths.rowPaths(row); }
    float splatWeight(int const row) const noexcept {
        return SplatPathCounts::weight(std::int64_t(mSize.x) * mSize.y, splatPaths(row));
    }
    // The gate, for readings of it (AccumulationGate::admitsNewSharedHold) and shared holds.
    AccumulationGate const& gate() const noexcept { return mGate; }

private:
    friend struct Testing::FilmProbe;

    void countOutOfRange() noexcept { mOutOfRangeCount.fetch_add(1, std::memory_order_relaxed); }

    void addSample(Rgb* const pixel, __m128 const sample, __m128 const sampleWeight) noexcept {
        bool outOfRange = false;
        __m128 const value = sampleInRange(sample, outOfRange);
        if (outOfRange) {
            countOutOfRange();
        }
        __m128 const old = _mm_load_ps(&pixel->r);
        __m128 const oldWeight = _mm_shuffle_ps(old, old, _MM_SHUFFLE(3, 3, 3, 3));
        __m128 const newWeight = _mm_add_ps(oldWeight, sampleWeight);
        __m128 const sum = _mm_add_ps(_mm_mul_ps(old, oldWeight), _mm_mul_ps(value, sampleWeight));
        __m128 const updated = _mm_blend_ps(_mm_div_ps(sum, newWeight), newWeight, 0x8);
        // A pixel that still has no weight keeps its words (no 0 / 0).
        __m128 const hasWeight = _mm_cmpneq_ps(newWeight, _mm_setzero_ps());
        _mm_store_ps(&pixel->r, _mm_blendv_ps(old, updated, hasWeight));
    }

    // The work of clear and copyWindow; the caller holds the gate exclusively.
    void clearHeld(Bucket const& bucket, bool keepColors);
    FilmWindow copyHeld(Bucket const& window) const;
    // The window of a bucket as copyWindow takes it; empty when it is none.
    Optional<Bucket> windowOf(Bucket const& bucket) const noexcept;

    SharedPtr<FrameLayout const> mLayout;
    // The layout's image size, as the workers read it.
    Pixel mSize = Pixel::ZERO;
    // Channel 0 is the beauty.
    Array<FbChannel, HeapAllocator, int> mChannels;
    // Per pixel the sum of alpha * weight.
    Bitmap<float, false> mAlphaSums;
    // The splats; 0 x 0 while splatting is off. Workers add to it with atomic adds per channel
    // while readouts read it with atomic loads.
    Bitmap<Rgb, false> mSplats;
    // The light paths of each row of the splatting plane.
    SplatPathCounts mSplatPaths;
    // Taken shared by render workers per chunk of work, exclusively by the operations above.
    mutable AccumulationGate mGate;
    // Samples, alphas and splats brought into the frame's range, counted by any worker.
    std::atomic<std::uint64_t> mOutOfRangeCount{0};
};

} // namespace Tessra

#pragma once

#include "base/common/Array.h"
#include "base/common/Expected.h"
#include "base/common/Iterator.h"
#include "base/common/Object.h"
#include "base/common/Optional.h"
#include "base/common/Stack.h"
#include "base/math/Bitmap.h"
#include "base/math/Float4.h"
#include "base/math/Pixel.h"
#include "renderer/frameBuffer/AccumulationGate.h"
#include "renderer/frameBuffer/FbChannel.h"
#include "renderer/frameBuffer/FilmAtomics.h"
#include "renderer/frameBuffer/FilmExrMerge.h"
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
// meanwhile: fitting to a layout and freeing the planes, a frame's start, a clear, a dump's start
// and each strip of its copy, a band's copy with its clear as one step, and a merge's change. A
// copy or a change sees the planes with the layout they were fitted to; a dump's strip and a band
// are refused once the frame was set up anew. A waiting exclusive hold goes before new shared
// holds, so a busy render cannot starve it.
//
// Readouts read the planes without a lock, beside all of it (the lock-free reads below): every
// float of a pixel, an alpha sum and a splat is read and written with one relaxed atomic access
// (FilmAtomics), so that each is seen before or after a write and never part of one; a pixel's
// lanes may show an update one by one, and a readout's alpha may divide a newer alpha sum by an
// older weight; a dump's copy never does. No readout runs beside fit and release, which the host
// calls between frames on the thread that reads the window.
//
// The operations that keep these rules (fitting, freeing, clearing, the denoiser's channel, the
// copies of a dump and a merge's change) are the owner's alone: the frame buffer's and the
// merge's. Engines and solvers reach the workers' operations, a splatting engine's frame start
// and the reads; a clear of theirs (a GI cache's previsualisation) goes through the owner.
class FrameBuffer;

class Film : public Noncopyable {
public:
    using ChunkHold = AccumulationGate::SharedHold;

    // The planes as a merge changes them, handed out by the owner's changeHeld
    // only, under the exclusive hold.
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

    bool allocated() const noexcept { return mAlphaSums.pixelCount() != 0; }
    // The layout, on the host's thread or while no fit can come.
    FrameLayout const& layout() const noexcept { return *mLayout; }
    // The layout, taken under a shared hold on any thread. A frame set up anew has a new layout.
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
            FilmAtomics::store(mAlphaSums[index], mAlphaSums[index] + alphaSample);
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
        FilmAtomics::add(target.r, color.r);
        FilmAtomics::add(target.g, color.g);
        FilmAtomics::add(target.b, color.b);
    }

    // More light paths of the engine's frame (SplatPathCounts): every row's weight in the image
    // follows from the paths it counts. The engine's paths of this frame so far.
    void countSplatPaths(std::int64_t const paths) noexcept { mSplatPaths.count(paths); }
    std::int64_t localSplatPaths() const noexcept { return mSplatPaths.local(); }

    // How many samples and splats were brought into range since the last call; starts the count anew.
    std::uint64_t takeOutOfRangeCount() noexcept { return mOutOfRangeCount.exchange(0, std::memory_order_relaxed); }

    // A frame of the splatting engine starts, on the render thread before its workers (the
    // exclusive hold): its path count restarts at 0, and so does every row's count of it. What was
    // merged into a row stays until the row is cleared.
    void startFrame();

    // --- Lock-free reads ---

    Pixel size() const noexcept { return mSize; }
    int channelCount() const noexcept { return mChannels.size(); }
    // Channel c's pixels (the beauty is channel 0), the alpha sums and the splatting plane (null
    // while splatting is off), each row by row over the image. Read them through FilmAtomics
    // (loadSplat for a splat).
    Rgb const* pixels(int const channel) const noexcept { return mChannels[channel].pixels.data(); }
    float const* alphaSums() const noexcept { return mAlphaSums.data(); }
    Rgb const* splats() const noexcept { return splatting() ? mSplats.data() : nullptr; }
    // A pixel of the splatting plane while workers may add to it; lane 3 is 0.
    static Float4 loadSplat(Rgb const* const splats, std::int64_t const index) noexcept {
        Rgb const& pixel = splats[index];
        return Float4(FilmAtomics::load(pixel.r), FilmAtomics::load(pixel.g), FilmAtomics::load(pixel.b), 0.f);
    }
    // The light paths of a row's splats, and the splats' weight in the image: the image's pixel
    // count over the paths; 0 without paths.
    std::int64_t splatPaths(int const row) const noexcept { return mSplatPaths.rowPaths(row); }
    float splatWeight(int const row) const noexcept {
        return SplatPathCounts::weight(std::int64_t(mSize.x) * mSize.y, splatPaths(row));
    }
    // The Denoised channel holds a result of the denoiser: set with its pixels, cleared with them
    // (a clear, a fit, a band taken). Seen after the pixels it describes (release and acquire).
    bool hasDenoised() const noexcept { return mDenoised.load(std::memory_order_acquire); }
    // The gate, for readings of it (AccumulationGate::admitsNewSharedHold) and shared holds.
    AccumulationGate const& gate() const noexcept { return mGate; }

private:
    // The owner, and the merge that changes the planes for it.
    friend class FrameBuffer;
    friend FilmMerge mergeFilmDump(Imf::IStream& stream, Film& film);

    // A dump of a window under way: the window, the layout it was started with, and the light
    // paths that its splats are weighed by in the file (the most any of its rows counted then).
    struct DumpStart {
        SharedPtr<FrameLayout const> layout;
        Bucket window;
        std::int64_t paths = 0;
    };

    // Why a band was not taken.
    enum class BandRefusal { NO_WINDOW, SET_UP_ANEW };

    // --- Between frames: the host, with no readout beside it (the exclusive hold) ---

    // Takes the layout and sizes the planes to it: one channel per channel of the layout, and a
    // splatting plane when it splats. Planes of an unchanged size keep their samples (the channels
    // only when their count is unchanged too), a splatting plane its splats with their light
    // paths; every other plane starts empty, a new splatting plane with no path counted. The
    // denoised result is gone.
    void fit(SharedPtr<FrameLayout const> const& layout);
    // Takes the layout without planes, as release leaves them (a layout copy's film), and whether
    // its Denoised channel will hold a denoiser's result once its planes are read from a file.
    void adopt(SharedPtr<FrameLayout const> const& layout, bool denoised);
    // Empty planes of the layout it holds (no paths counted) after adopt or release; the denoised
    // flag stays as adopt set it.
    void allocate();
    // Frees every plane; the layout stays.
    void release();

    // --- The exclusive hold ---

    // Returns the bucket's pixels to no samples (with keepColors only the weights are zeroed: the
    // means stay visible until the next sample replaces them), clears its splats and makes its rows
    // count no light path (an empty bucket clears nothing). The denoised result is no longer shown.
    void clear(Bucket const& bucket, bool keepColors);
    // A dump's start, the window of the bucket (an end of (0, 0) stands for the image size) as it
    // stands; `atStart()` runs within the same hold (the dump's header of that moment). Empty when
    // the window holds no pixel or is no part of the image (of the film before its first fit).
    template <typename AtStart>
    Optional<DumpStart> startDump(Bucket const& bucket, AtStart&& atStart) const {
        AccumulationGate::ExclusiveHold const exclusive(mGate);
        Optional<Bucket> const window = windowOf(bucket);
        if (!window) {
            return NULL_OPTIONAL;
        }
        atStart();
        return DumpStart{mLayout, window.value(), mostSplatPaths(window.value())};
    }
    // Rows [firstRow, endRow) of a started dump's window as they stand: each pixel's alpha with
    // its weight, each row's splats weighed by the dump's paths. Empty when the frame was set up
    // anew since the start.
    Optional<FilmWindow> copyStrip(DumpStart const& dump, int firstRow, int endRow) const;
    // A band of a slave's: the window's copy (as startDump and copyStrip of all its rows) and its
    // clear with keepColors as one step, so that a sample lands in this copy or in the next.
    // Refused when the film's layout is no longer `layout`: the frame was set up anew since the
    // band was chosen.
    Expected<FilmWindow, BandRefusal> takeWindow(Bucket const& bucket, SharedPtr<FrameLayout const> const& layout);
    // Runs change(HeldPlanes&) while no worker adds, and returns what it returns.
    template <typename Change>
    decltype(auto) changeHeld(Change&& change) {
        AccumulationGate::ExclusiveHold const exclusive(mGate);
        HeldPlanes planes{mLayout,    mSize,      mChannels, mAlphaSums.data(), splatting() ? mSplats.data() : nullptr,
                          mSplatPaths};
        return change(planes);
    }

    // --- Under a shared hold, as a worker writes ---

    // Writes the pixels of a channel that no worker adds to (the denoiser's image): image pixel
    // (x, y) goes to (region.start.x + x, region.start.y + y) for the region's rows and the image's
    // columns. With `denoised`, the channel is the Denoised one: it is flagged as holding a result
    // once every pixel is written, within the same hold. An image with a member `stored()` is told
    // once the hold has ended, before the call returns: the first moment at which an operation of
    // the exclusive hold can run, which must then find the write whole (the tests' clear).
    template <typename Image>
    void storeChannel(int const channel, Image const& image, Bucket const& region, bool const denoised) {
        {
            ChunkHold const gate = holdForChunk();
            Bitmap<Rgb, false>& target = mChannels[channel].pixels;
            for (int y = region.start.y; y < region.end.y; ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    Rgb const value = image(x, y - region.start.y);
                    FilmAtomics::store(target(region.start.x + x, y), value.toFloat4());
                }
            }
            if (denoised) {
                mDenoised.store(true, std::memory_order_release);
            }
        }
        if constexpr (requires { image.stored(); }) {
            image.stored();
        }
    }

    void countOutOfRange() noexcept { mOutOfRangeCount.fetch_add(1, std::memory_order_relaxed); }

    // The pixel is the calling worker's within its chunk: it reads it plainly, and stores it for
    // the readouts beside it.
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
        FilmAtomics::store(*pixel, _mm_blendv_ps(old, updated, hasWeight));
    }

    // The work of fit, clear and the copies; the caller holds the gate exclusively.
    void fitHeld(SharedPtr<FrameLayout const> const& layout);
    void releaseHeld();
    void clearHeld(Bucket const& bucket, bool keepColors);
    FilmWindow copyHeld(Bucket const& rows, std::int64_t paths) const;
    // The most light paths any row of the window counts; 0 without splatting.
    std::int64_t mostSplatPaths(Bucket const& window) const noexcept;
    // The window of a bucket as startDump takes it; empty when it is none.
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
    // The Denoised channel holds a result of the denoiser.
    std::atomic<bool> mDenoised{false};
    // Taken shared by render workers per chunk of work, exclusively by the operations above.
    mutable AccumulationGate mGate;
    // Samples, alphas and splats brought into the frame's range, counted by any worker.
    std::atomic<std::uint64_t> mOutOfRangeCount{0};
};

} // namespace Tessra

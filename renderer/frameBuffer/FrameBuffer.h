#pragma once

#include "base/common/Array.h"
#include "base/common/AutoPtr.h"
#include "base/common/Expected.h"
#include "base/common/SharedPtr.h"
#include "base/common/Stack.h"
#include "base/text/FontRenderer.h"
#include "base/thread/Lock.h"
#include "renderer/colorMapping/ColorMapping.h"
#include "renderer/colorMapping/PostProcessData.h"
#include "renderer/frameBuffer/AccumulationGate.h"
#include "renderer/frameBuffer/ColorLut.h"
#include "renderer/frameBuffer/FbChannel.h"
#include "renderer/frameBuffer/FilmWindow.h"
#include "renderer/frameBuffer/IFrameBuffer.h"
#include "renderer/frameBuffer/PostProcessing.h"
#include "renderer/frameBuffer/SampleRange.h"
#include "renderer/frameBuffer/SplatPathCounts.h"

#include <OpenEXR/ImfForward.h>

#include <smmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace Tessra {

class Stats;

namespace Testing {
struct FrameBufferAccess;
}

// The one frame buffer: a weighted running mean per channel and pixel for the beauty and every
// element that has a channel, the alpha sum, the splatting plane of the light-tracing renderers
// with the light paths its rows come from, the post-processing state and the render stamp.
//
// Threads. It is the one object every render worker writes at the same time. Who calls what:
// - Render workers (and a GI cache's previsualisation) hold the accumulation gate shared for one
//   chunk of work (holdForChunk), never per sample, and meanwhile call accumulate, addSplat and
//   countSplatPaths (a light path's count and its splats within one hold, so that a dump never
//   takes the one without the other). Two samples into one pixel at the same moment are not
//   serialised and one of them may be lost: the engines keep the pixels of their workers apart.
//   Splats are added with one atomic add per channel. A worker that holds the gate may take it
//   again (a chunk that runs inside another's wait): the nested hold is granted at once.
// - The operations that need the accumulation to stand still hold the gate exclusively, each
//   for its own work: a frame's start (startSplatPaths), initFb, clearFb, a dump's copy of its
//   window (dumpExr; dumpAndClear with the band's clear) and a merge (mergeExr). No worker adds
//   meanwhile: a dump's pixel has its alpha sum with its weight, its rows' splats with their
//   paths, and a band's dump and its clear see the same samples. A waiting exclusive hold goes
//   before new shared holds. None of them may be called by a thread that holds the gate (it
//   would wait for itself; it throws instead).
// - Readouts (getRegion, getRegionPreview, get, alphaAt) take no lock and may run beside all of
//   it: channel pixels are single 16-byte words (means and weight together), written with one
//   aligned store and read with one aligned load, so a readout sees each pixel before or after
//   an update, never half of one; splats and path counts are read atomically. A readout's alpha
//   may divide a newer alpha sum by an older weight (only dumps are held to their weights).
// - initFb is the host's, between frames, on the thread that reads the window (no readout runs
//   beside it); a slave's dumper or a merge that comes meanwhile waits at the gate.
// - setPostProcessData is the host window's, at any time: readouts take the post-processing of
//   the moment they start (PostProcessing) and read it to their end.
// - setDenoised is the render session's, after the render's workers; it holds the gate shared as
//   they do, and publishes its pixels before the flag that readouts blend them by (hasDenoised),
//   with release and acquire.
// - The render stamp is rebuilt under its own mutex; readouts and dumps take their copy of it
//   under the same mutex.
class FrameBuffer : public IFrameBuffer, public Noncopyable {
public:
    // A worker's shared hold of the accumulation gate, for one chunk of work.
    using ChunkHold = AccumulationGate::SharedHold;

    // `stats` is the owning core's statistics (completed passes and the render-stamp text); not
    // owned. `isDrSlave`: the core runs as a distributed-rendering slave, whose readouts are black.
    FrameBuffer(Stats* stats, bool isDrSlave);
    ~FrameBuffer() override;

    // A frame buffer with the set-up of `live` and no pixels (planesAllocated is false): the same
    // elements, channels, size, splatting and render stamp, and the same post-processing object, so
    // that later changes of the mapping apply to the copy too. The window holds saved renders in
    // such copies.
    static AutoPtr<FrameBuffer> layoutCopy(FrameBuffer const& live);

    void initFb(Abstract::Settings* settings, Stack<SharedPtr<IRenderElement>> const& elements) override;
    // Also clears the bucket's splats and makes its rows count no light path.
    void clearFb(Bucket bucket, bool keepColors) override;
    void updateRenderStamp(String const& format, bool show) override;

    Pixel getImageSize() const override { return mImageSize; }
    int getNumElements() const override { return mUserElements.size(); }
    String const& getElementName(int element) const override;
    bool isColorMapped(int element) const override;

    Bitmap<Rgb, false> getRegion(int element, Flags<GetRegionFlags> flags, Bucket const& bucket) const override;
    // One source pixel per output pixel, computed as getRegion computes it, mapped through the
    // preview table when colour mapped, quantised to bytes. Work follows the output's size.
    Bitmap<RgbBytes, false> getRegionPreview(int element, int stepX, int stepY, Flags<GetRegionFlags> flags,
                                             Bucket const& bucket) const override;

    bool setPostProcessData(PostProcessData const& data) override;
    PostProcessData getPostProcessData() const override { return mPostProcessing->current()->data; }
    std::uint64_t getRamUsage() const override;

    // The frame-buffer EXR. A dump writes every channel's means, the beauty's weight, the alpha,
    // the splats and the header attributes; it changes nothing here. It copies its window under
    // the exclusive hold (FilmWindow) and encodes the copy after it: every pixel's alpha goes with
    // its weight, every row's splats with their light paths, whatever the workers add meanwhile.
    // The splats go with the paths they come from (one count for the dump): rows of the window
    // that count different paths are scaled to the most of them, so that each row shows as it
    // does here. A dump of a bucket outside the image, or of an empty one, fails. Every failure,
    // std::bad_alloc included, gives false.
    //
    // The path form expands render-stamp codes in the file name and opens the path's UTF-8 form.
    bool dumpExr(FilePath const& path, ExrStats const& stats, Bucket const& bucket) const override;
    // The path form that says why it failed: throws Exception naming the file and the cause.
    void writeExrDump(FilePath const& path, ExrStats const& stats, Bucket const& bucket) const;
    bool dumpExr(Imf::OStream& stream, ExrStats const& stats, Bucket bucket) const;
    // Writes the file's bytes into `out` from byte 0; bytes it held beyond them stay.
    bool dumpExr(Stack<unsigned char, HeapAllocator, int>& out, ExrStats const& stats, Bucket bucket) const;
    // A slave's band: copied and its weights cleared (clearFb with keepColors) as one step under
    // the exclusive hold, so that a sample lands either in this dump or in the band's next one,
    // then encoded into `out`. A copy that cannot be encoded (no memory) loses the band's samples,
    // and the slave's run ends on the failure.
    bool dumpAndClear(Stack<unsigned char, HeapAllocator, int>& out, ExrStats const& stats, Bucket const& band);

    // A merge adds a dump as if its samples had been accumulated here: channel by channel name,
    // weighted by the file's beauty weight, the alpha with the beauty and the splats summed, with
    // the dump's light paths added to the rows of its data window. A file pixel of a channel adds
    // a sample when its weight is positive and finite and its values (the beauty's alpha included)
    // are finite. The file's display window must be this image and its data window non-empty and
    // inside it, and no value may leave its range: a file weight above 2^32 samples, a merged mean
    // times weight, alpha sum or splat within 2^20 of the largest float, an alpha outside 0 to 1, a
    // negative value in a channel of squares, or (when both sides splat) a splatting coefficient
    // that no renderer of this image gives (outside 0 to the pixel count) or a path count that is
    // no whole number from 0 to 2^53, or one that would take a row beyond its count's range,
    // refuses the file. The splats merge with the file's path count ("tessra.splatting.paths");
    // a file without it (an older version's) counts the paths its coefficient stands for, the
    // pixel count over the coefficient rounded (refused beyond 2^53); splats without a path count
    // above 0 stay out.
    // A refusal gives its reason ("its data window is not a part of the image") with the frame
    // buffer unchanged; the file is read whole before anything changes. The result counts what
    // was added: meanWeightCeiling is the mean over the window of the weights of the beauty
    // pixels that merged, rounded up, and splatPaths the paths added (0 when no splat merged).
    // Holds the accumulation gate exclusively while it checks and adds.
    using ExrMerge = Expected<ExrStats, String>;
    ExrMerge mergeExr(Imf::IStream& stream);
    ExrMerge mergeExr(Stack<unsigned char, HeapAllocator, int> const& in);
    // mergeExr without the reason.
    Optional<ExrStats> accumulateFromExr(FilePath const& path) override;
    Optional<ExrStats> accumulateFromExr(Imf::IStream& stream);
    Optional<ExrStats> accumulateFromExr(Stack<unsigned char, HeapAllocator, int> const& in);

    // The workers' hold of the accumulation gate for one chunk of work (see Threads above).
    ChunkHold holdForChunk() const { return ChunkHold(mAccumulationGate); }

    // Adds one sample at a pixel inside the image: the colour into the beauty, alpha * weight into
    // the alpha plane and, when `values` is given, each element's value into the element's channel.
    // `values` holds one Rgb per element of getAllElements(); an entry whose lane 3 is not above
    // 0 carries no value for this sample. A sample of weight 0 into a pixel without weight changes
    // nothing. Colours and alpha are brought into the frame's range first (sampleInRange; an alpha
    // that is not finite or beyond the bound adds nothing) and counted when they were not in it.
    // No lock, no allocation, no bounds check.
    void accumulate(Pixel const pixel, Rgb const& color, float const alpha, float const weight,
                    Iterator<Rgb const> const* const values) noexcept {
        std::int64_t const index = std::int64_t(pixel.y) * mImageSize.x + pixel.x;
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
            mAlphaPlane[index] += alphaSample;
        } else {
            countOutOfRange();
        }
    }

    // The splatting plane: its size (0 x 0 while splatting is off), a pixel's index in it, and
    // the addition of a linear-RGB colour at an index, brought into the frame's range (counted when
    // it was not in it), each channel with one atomic add so that no worker's splat overwrites
    // another's. No lock, no allocation, no bounds check.
    bool splatting() const noexcept { return mSplattingEnabled; }
    Pixel splatPlaneSize() const noexcept { return mSplattingPlane.size(); }
    std::int64_t splatIndex(Pixel const pixel) const noexcept {
        return std::int64_t(pixel.y) * mSplattingPlane.width() + pixel.x;
    }
    void addSplat(std::int64_t const index, Rgb const& splat) noexcept {
        bool outOfRange = false;
        Rgb const color = Rgb::fromFloat4(sampleInRange(splat.toFloat4(), outOfRange));
        if (outOfRange) {
            countOutOfRange();
        }
        Rgb& target = mSplattingPlane.data()[index];
        std::atomic_ref<float>(target.r).fetch_add(color.r, std::memory_order_relaxed);
        std::atomic_ref<float>(target.g).fetch_add(color.g, std::memory_order_relaxed);
        std::atomic_ref<float>(target.b).fetch_add(color.b, std::memory_order_relaxed);
    }

    // The light paths of the splats (see SplatPathCounts). The splatting engine starts its frame's
    // count at 0 and counts the paths it traced here, with their splats under the same hold of the
    // gate; every row's weight in the image follows from the paths it counts.
    void startSplatPaths();
    void countSplatPaths(std::int64_t const paths) noexcept { mSplatPaths.count(paths); }
    // The engine's paths of this frame so far.
    std::int64_t localSplatPaths() const noexcept { return mSplatPaths.local(); }
    std::int64_t splatPaths(int const row) const noexcept { return mSplatPaths.rowPaths(row); }
    // The weight of the splats of a row in the image: the image's pixel count over the row's paths;
    // 0 without paths.
    float splatWeight(int const row) const noexcept {
        return SplatPathCounts::weight(std::int64_t(mImageSize.x) * mImageSize.y, splatPaths(row));
    }

    // How many samples and splats were brought into range since the last call; starts the count anew.
    std::uint64_t takeOutOfRangeCount() noexcept { return mOutOfRangeCount.exchange(0, std::memory_order_relaxed); }

    // Copies of the shared pointers of the user elements, then of the internal elements.
    Stack<SharedPtr<IRenderElement>, HeapAllocator, int> getAllElements() const;
    // The number of user and internal elements: the entries `values` of accumulate holds.
    int elementCount() const noexcept { return mUserElements.size() + mInternalElements.size(); }
    // The readout index of the first internal element with that name; -1 without one.
    int internalElementIndex(String const& name) const;
    // The channels: the beauty and one per element that has one.
    int channelCount() const noexcept { return mChannels.size(); }

    // The blend parameter of the VirtualBeauty element at a user index.
    float getOverrideBlendParameter(int element) const;
    // The multiplier of the SamplingFocus element at an index of the whole element list, divided
    // by the completed-pass count + 1 when the element asks for it.
    float getSamplingFocusMultiplier(int element) const;

    // One pixel of one element, as getRegion computes it (COLOR_MAPPED, DENOISE_BLEND and
    // RENDER_STAMP apply); lane 3 holds what the pixel's formula gives there, not an alpha.
    Rgb get(Pixel pixel, int element, Flags<GetRegionFlags> flags) const;
    // A pixel's alpha: its alpha sum over its beauty weight.
    float alphaAt(Pixel pixel) const;

    // getRegion of the beauty, then of every element without ELEMENT_VIRTUAL, in list order.
    Array<Bitmap<Rgb, false>, HeapAllocator, int> getAllChannels(Flags<GetRegionFlags> flags,
                                                                 Bucket const& bucket) const;

    // -2 false, -1 true, otherwise the element's isColorMapped (user elements, then internal).
    bool isElementTonemapped(int element) const;

    // The denoiser's image of the render region copied into the Denoised channel, which readouts
    // with DENOISE_BLEND then blend in: image pixel (x, y) goes to (region.start.x + x,
    // region.start.y + y) for the region's rows and the image's columns. False, with nothing
    // changed, without a Denoised element.
    template <typename Image>
    bool setDenoised(Image const& image, Bucket const& region) {
        if (mDenoisedChannel < 0) {
            return false;
        }
        // Written as a worker writes, so that a dump's copy sees each pixel before or after.
        ChunkHold const gate = holdForChunk();
        Bitmap<Rgb, false>& target = mChannels[mDenoisedChannel].pixels;
        for (int y = region.start.y; y < region.end.y; ++y) {
            for (int x = 0; x < image.width(); ++x) {
                target(region.start.x + x, y) = image(x, y - region.start.y);
            }
        }
        // Published after its pixels: a readout that sees the flag blends them in whole.
        mDenoisedValid.store(true, std::memory_order_release);
        return true;
    }
    // The Denoised channel holds a result of the denoiser (until the next initFb or clearFb).
    bool hasDenoised() const noexcept { return mDenoisedValid.load(std::memory_order_acquire); }

    // The render-stamp text after expansion; empty before the first update.
    String renderStampText() const;

    // The pixels of a layout copy: allocatePlanes gives it zeroed channels, alpha and splats of
    // the image's size (no paths counted), releasePlanes frees them again.
    void allocatePlanes();
    void releasePlanes();
    bool planesAllocated() const noexcept { return mAlphaPlane.pixelCount() != 0; }

    // Channel map values other than channel indices.
    static constexpr int MAP_BEAUTY = 0;
    static constexpr int MAP_VIRTUAL_BEAUTY = -2;
    static constexpr int MAP_RENDER_STAMP = -3;
    static constexpr int MAP_SAMPLING_FOCUS = -4;

    // The smallest weight a pixel's alpha sum is divided by, so that a pixel without samples has
    // alpha 0.
    static constexpr float MIN_ALPHA_WEIGHT = 1e-6f;
    // A pixel's alpha: its alpha sum over its beauty weight, exactly 1 where every sample covered
    // it.
    static float coverage(float const alphaSum, float const weight) noexcept {
        return alphaSum / std::max(weight, MIN_ALPHA_WEIGHT);
    }

private:
    friend struct Testing::FrameBufferAccess;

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

    // Sizes the splatting plane and its path counts to the image, or frees them with splatting off.
    void fitSplatting(bool enabled);
    // clearFb's work; the caller holds the accumulation gate exclusively.
    void clearHeld(Bucket bucket, bool keepColors);

    // The window a dump of the bucket writes (an end of (0, 0) stands for the image size); empty
    // when it is no part of the image.
    Optional<Bucket> dumpWindow(Bucket const& bucket) const noexcept;
    // A dump's copy of the window; the caller holds the accumulation gate exclusively.
    FilmWindow copyWindowHeld(Bucket const& window) const;
    // Encodes the copy as a dump; throws on any failure.
    void writeDump(Imf::OStream& stream, FilmWindow const& copy, ExrStats const& record) const;

    // The element at an index of the whole list.
    IRenderElement const* elementAt(int element) const;
    // The element's entry in the channel map (element -1 is the beauty).
    int channelMapEntry(int const element) const { return mChannelMap[element + 1]; }
    // The current stamp bitmap, taken under the stamp mutex.
    SharedPtr<Bitmap<float, false>> currentStamp() const;
    // The stamp that a readout with these flags of an element with this channel map entry
    // overlays; empty when none is shown.
    SharedPtr<Bitmap<float, false>> overlaidStamp(Flags<GetRegionFlags> flags, int mapEntry) const;

    template <typename ColorMap, typename RowFunctor>
    void executeFunctorWithColorMap(ColorMap const& colorMap, PostProcessing::State const& post, int element,
                                    int mapEntry, Flags<GetRegionFlags> flags, RowFunctor const& rows) const;

    Stack<SharedPtr<IRenderElement>, HeapAllocator, int> mUserElements;
    Stack<SharedPtr<IRenderElement>, HeapAllocator, int> mInternalElements;
    Pixel mImageSize = Pixel::ZERO;
    SharedPtr<PostProcessing> mPostProcessing;
    Stats* mStats;
    bool mIsDrSlave;
    // Entry k describes element index k - 1: a channel index (>= 1), the beauty channel (0) or
    // one of the MAP_* values.
    Stack<int, HeapAllocator, int> mChannelMap;
    // Channel 0 is the beauty.
    Array<FbChannel, HeapAllocator, int> mChannels;
    // The channel of the last Denoised element; -1 without one.
    int mDenoisedChannel = -1;
    // The denoised channel holds a result of the denoiser.
    std::atomic<bool> mDenoisedValid{false};
    // Per pixel the sum of alpha * weight.
    Bitmap<float, false> mAlphaPlane;
    // The light-tracing renderers' splats; 0 x 0 while splatting is off. Workers add to it with
    // atomic adds per channel while readouts read it with atomic loads.
    Bitmap<Rgb, false> mSplattingPlane;
    // The light paths of each row of the plane.
    SplatPathCounts mSplatPaths;
    bool mSplattingEnabled = false;
    // Taken shared by render workers per chunk of work, exclusively by merges and band dumps.
    mutable AccumulationGate mAccumulationGate;
    // Draws the render-stamp text.
    FontRenderer mFontRenderer;
    // The rasterised stamp, one grey value per pixel, row 0 the top of the text. A published
    // bitmap never changes: an update publishes a new one, so a readout holding the old one reads
    // it to the end. Empty until the first update.
    SharedPtr<Bitmap<float, false>> mRenderStampBitmap;
    // Serialises stamp updates; guards renderStampShown, mRenderStampText, mFontRenderer and the
    // pointer mRenderStampBitmap (readouts hold it only to take their copy of the pointer).
    mutable SimpleLock mRenderStampMutex;
    String mRenderStampText;
    // Samples, alphas and splats brought into the frame's range, counted by any worker.
    std::atomic<std::uint64_t> mOutOfRangeCount{0};
};

} // namespace Tessra

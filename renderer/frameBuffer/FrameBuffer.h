#pragma once

#include "base/common/Array.h"
#include "base/common/Expected.h"
#include "base/common/SharedPtr.h"
#include "base/common/Stack.h"
#include "base/text/FontRenderer.h"
#include "base/thread/Lock.h"
#include "renderer/frameBuffer/AccumulationGate.h"
#include "renderer/frameBuffer/ColorLut.h"
#include "renderer/colorMapping/ColorMapping.h"
#include "renderer/frameBuffer/FbChannel.h"
#include "renderer/frameBuffer/IFrameBuffer.h"
#include "renderer/frameBuffer/SampleRange.h"
#include "renderer/colorMapping/PostProcessData.h"

#include <OpenEXR/ImfForward.h>

#include <smmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace Tessra {

class Stats;

// The one frame buffer: a weighted running mean per channel and pixel for the beauty and every
// element that has a channel, the alpha sum, the splatting plane of the light-tracing renderers,
// the post-processing state and the render stamp.
//
// Channel pixels are single 16-byte words (means and weight together), written with one aligned
// store and read with one aligned load, so readouts running beside accumulate see each pixel
// before or after an update, never half of one. Samples into the same pixel from two threads at
// the same moment are not serialised and one of them may be lost: the renderers work on disjoint
// pixels, and the GI precomputations' progress previews accept the loss.
class FrameBuffer : public IFrameBuffer, public Noncopyable {
public:
    // What the post-processing of readouts follows.
    struct PostProcess {
        PostProcessData data;
        ColorMapping colorMapping{PostProcessData()};
        // Empty until the first change of the mapping.
        ColorLut colorLut;
        // Readouts that ask for it overlay the render stamp.
        bool renderStampShown = false;
    };

    // `stats` is the owning core's statistics (completed passes and the render-stamp text); not
    // owned. `isDrSlave`: the core runs as a distributed-rendering slave, whose readouts are black.
    FrameBuffer(Stats* stats, bool isDrSlave);
    ~FrameBuffer() override;

    void initFb(Abstract::Settings* settings, Stack<SharedPtr<IRenderElement>> const& elements) override;
    void clearFb(Bucket bucket, bool keepColors) override;
    void updateRenderStamp(String const& format, bool show) override;

    Pixel getImageSize() const override { return imageSize; }
    int getNumElements() const override { return userElements.size(); }
    String const& getElementName(int element) const override;
    bool isColorMapped(int element) const override;

    Bitmap<Rgb, false> getRegion(int element, Flags<GetRegionFlags> flags, Bucket const& bucket) const override;
    // One source pixel per output pixel, computed as getRegion computes it, mapped through the
    // preview table when colour mapped, quantised to bytes. Work follows the output's size.
    Bitmap<RgbBytes, false> getRegionPreview(int element, int stepX, int stepY, Flags<GetRegionFlags> flags,
                                             Bucket const& bucket) const override;

    bool setPostProcessData(PostProcessData const& data) override;
    PostProcessData const& getPostProcessData() const override { return postProcess->data; }
    std::uint64_t getRamUsage() const override;

    // The frame-buffer EXR. A dump writes every channel's means, the beauty's weight, the alpha,
    // the splats and the header attributes; it changes nothing here and takes no lock, so pixels
    // accumulated meanwhile may be written old or new. A dump of a bucket outside the image, or of
    // an empty one, fails. Every failure, std::bad_alloc included, gives false.
    //
    // The path form expands render-stamp codes in the file name and opens the path's UTF-8 form.
    bool dumpExr(FilePath const& path, ExrStats const& stats, Bucket const& bucket) const override;
    // The path form that says why it failed: throws Exception naming the file and the cause.
    void writeExrDump(FilePath const& path, ExrStats const& stats, Bucket const& bucket) const;
    bool dumpExr(Imf::OStream& stream, ExrStats const& stats, Bucket bucket) const;
    // Writes the file's bytes into `out` from byte 0; bytes it held beyond them stay.
    bool dumpExr(Stack<unsigned char, HeapAllocator, int>& out, ExrStats const& stats, Bucket bucket) const;

    // A merge adds a dump as if its samples had been accumulated here: channel by channel name,
    // weighted by the file's beauty weight, the alpha with the beauty and the splats summed. A file
    // pixel of a channel adds a sample when its weight is positive and finite and its values (the
    // beauty's alpha included) are finite. The file's display window must be this image and its
    // data window non-empty and inside it, and no value may leave its range: a file weight above
    // 2^32 samples, a merged mean times weight, alpha sum or splat within 2^20 of the largest
    // float, an alpha outside 0 to 1, or (when both sides splat) a splatting coefficient that no
    // renderer of this image gives (outside 0 to the pixel count) refuses the file. The frame's
    // splatting coefficient stays its renderer's; a file's is taken only while it is 0.
    // A refusal gives its reason ("its data window is not a part of the image") with the frame
    // buffer unchanged; the file is read whole before anything changes. The result's
    // meanWeightCeiling is the window's mean weight rounded up. Takes no lock: the caller keeps
    // accumulate away meanwhile.
    using ExrMerge = Expected<ExrStats, String>;
    ExrMerge mergeExr(Imf::IStream& stream);
    ExrMerge mergeExr(Stack<unsigned char, HeapAllocator, int> const& in);
    // mergeExr without the reason.
    Optional<ExrStats> accumulateFromExr(FilePath const& path) override;
    Optional<ExrStats> accumulateFromExr(Imf::IStream& stream);
    Optional<ExrStats> accumulateFromExr(Stack<unsigned char, HeapAllocator, int> const& in);

    // Adds one sample at a pixel inside the image: the colour into the beauty, alpha * weight into
    // the alpha plane and, when `values` is given, each element's value into the element's channel.
    // `values` holds one Rgb per element of getAllElements(); an entry whose lane 3 is not above
    // 0 carries no value for this sample. A sample of weight 0 into a pixel without weight changes
    // nothing. Colours and alpha are brought into the frame's range first (sampleInRange; an alpha
    // that is not finite or beyond the bound adds nothing) and counted when they were not in it.
    // No lock, no allocation, no bounds check.
    void accumulate(Pixel const pixel, Rgb const& color, float const alpha, float const weight,
                    Iterator<Rgb const> const* const values) noexcept {
        std::int64_t const index = std::int64_t(pixel.y) * imageSize.x + pixel.x;
        __m128 const sampleWeight = _mm_set1_ps(weight);
        FbChannel* const channel = channels.data();
        addSample(channel[0].pixels.data() + index, color.toFloat4(), sampleWeight);
        int const channelCount = channels.size();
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
            alphaPlane[index] += alphaSample;
        } else {
            countOutOfRange();
        }
    }

    // A splat's colour within the frame's range (sampleInRange), counted when it was not in it.
    Rgb splatInRange(Rgb const& color) noexcept {
        bool outOfRange = false;
        Rgb const bounded = Rgb::fromFloat4(sampleInRange(color.toFloat4(), outOfRange));
        if (outOfRange) {
            countOutOfRange();
        }
        return bounded;
    }

    // How many samples and splats were brought into range since the last call; starts the count anew.
    std::uint64_t takeOutOfRangeCount() noexcept { return outOfRangeCount.exchange(0, std::memory_order_relaxed); }

    // Copies of the shared pointers of the user elements, then of the internal elements.
    Stack<SharedPtr<IRenderElement>, HeapAllocator, int> getAllElements() const;

    // The blend parameter of the VirtualBeauty element at a user index.
    float getOverrideBlendParameter(int element) const;
    // The multiplier of the SamplingFocus element at an index of the whole element list, divided
    // by the completed-pass count + 1 when the element asks for it.
    float getSamplingFocusMultiplier(int element) const;

    // One pixel of one element, as getRegion computes it (COLOR_MAPPED, DENOISE_BLEND and
    // RENDER_STAMP apply); lane 3 holds what the pixel's formula gives there, not an alpha.
    Rgb get(Pixel pixel, int element, Flags<GetRegionFlags> flags) const;

    // getRegion of the beauty, then of every element without ELEMENT_VIRTUAL, in list order.
    Array<Bitmap<Rgb, false>, HeapAllocator, int> getAllChannels(Flags<GetRegionFlags> flags,
                                                                 Bucket const& bucket) const;

    // -2 false, -1 true, otherwise the element's isColorMapped (user elements, then internal).
    bool isElementTonemapped(int element) const;

    // Channel map values other than channel indices.
    static constexpr int MAP_BEAUTY = 0;
    static constexpr int MAP_VIRTUAL_BEAUTY = -2;
    static constexpr int MAP_RENDER_STAMP = -3;
    static constexpr int MAP_SAMPLING_FOCUS = -4;

    Stack<SharedPtr<IRenderElement>, HeapAllocator, int> userElements;
    Stack<SharedPtr<IRenderElement>, HeapAllocator, int> internalElements;
    Pixel imageSize = Pixel::ZERO;
    SharedPtr<PostProcess> postProcess;
    Stats* stats;
    bool isDrSlave;
    // Entry k describes element index k - 1: a channel index (>= 1), the beauty channel (0) or
    // one of the MAP_* values.
    Stack<int, HeapAllocator, int> channelMap;
    // Channel 0 is the beauty.
    Array<FbChannel, HeapAllocator, int> channels;
    // The channel of the last Denoised element; -1 without one.
    int denoisedChannel = -1;
    // The denoised channel holds a result of the denoiser.
    bool denoisedValid = false;
    // Per pixel the sum of alpha * weight.
    Bitmap<float, false> alphaPlane;

    // The smallest weight a pixel's alpha sum is divided by, so that a pixel without samples has
    // alpha 0.
    static constexpr float MIN_ALPHA_WEIGHT = 1e-6f;
    // A pixel's alpha: its alpha sum over its beauty weight, exactly 1 where every sample covered
    // it.
    static float coverage(float const alphaSum, float const weight) noexcept {
        return alphaSum / std::max(weight, MIN_ALPHA_WEIGHT);
    }
    // The light-tracing renderers' splats; 0 x 0 while splatting is off. Workers add to it with
    // atomic adds per channel while readouts read it with atomic loads.
    Bitmap<Rgb, false> splattingPlane;
    // Taken shared by render workers per chunk of pixel visits, exclusively by merges.
    AccumulationGate accumulationGate;
    // The weight of the plane in the image; rewritten by the engine during the frame.
    std::atomic<float> splattingCoefficient{0.f};
    bool splattingEnabled = false;
    // Draws the render-stamp text.
    FontRenderer fontRenderer;
    // The rasterised stamp, one grey value per pixel, row 0 the top of the text. A published
    // bitmap never changes: an update publishes a new one, so a readout holding the old one reads
    // it to the end. Empty until the first update.
    SharedPtr<Bitmap<float, false>> renderStampBitmap;
    // Serialises stamp updates; guards renderStampShown, renderStampText, fontRenderer and the
    // pointer renderStampBitmap (readouts hold it only to take their copy of the pointer).
    mutable SimpleLock renderStampMutex;
    String renderStampText;

private:
    // Samples, alphas and splats brought into the frame's range, counted by any worker.
    std::atomic<std::uint64_t> outOfRangeCount{0};

    void countOutOfRange() noexcept { outOfRangeCount.fetch_add(1, std::memory_order_relaxed); }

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

    // The element at an index of the whole list.
    IRenderElement const* elementAt(int element) const;
    // The element's entry in the channel map (element -1 is the beauty).
    int channelMapEntry(int const element) const { return channelMap[element + 1]; }
    // The current stamp bitmap, taken under the stamp mutex.
    SharedPtr<Bitmap<float, false>> currentStamp() const;
    // The stamp that a readout with these flags of an element with this channel map entry
    // overlays; empty when none is shown.
    SharedPtr<Bitmap<float, false>> overlaidStamp(Flags<GetRegionFlags> flags, int mapEntry) const;

    template <typename ColorMap, typename RowFunctor>
    void executeFunctorWithColorMap(ColorMap const& colorMap, int element, int mapEntry,
                                    Flags<GetRegionFlags> flags, RowFunctor const& rows) const;
};

} // namespace Tessra

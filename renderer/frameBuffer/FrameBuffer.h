#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Expected.h"
#include "base/common/SharedPtr.h"
#include "base/common/Stack.h"
#include "renderer/frameBuffer/Film.h"
#include "renderer/frameBuffer/FilmExrDump.h"
#include "renderer/frameBuffer/FilmExrMerge.h"
#include "renderer/frameBuffer/FrameLayout.h"
#include "renderer/frameBuffer/IFrameBuffer.h"
#include "renderer/frameBuffer/PostProcessing.h"
#include "renderer/frameBuffer/RenderStamp.h"

#include <OpenEXR/ImfForward.h>

#include <cstdint>

namespace Tessra {

class Stats;

// The one frame buffer, the host's store of a render's samples and the source of every image read
// from it. Its parts, each with one job:
//   - Film: the accumulation (every channel's running means, the alpha sums, the splats with the
//     light paths they come from) and the accumulation gate. What render workers use.
//   - FrameLayout: the image size, the elements and the channel of each, made by initFb.
//   - PostProcessing: the colour mapping of the readouts, shared with the layout copies.
//   - RenderStamp: the stamp's text and bitmap.
//   - The files: a dump writes a window of the film copied in strips, each strip at a moment of
//     its own, a slave's band in one copy (FilmExrDump); a merge adds a dump to it (FilmExrMerge).
// The frame buffer puts them together: readouts, dumps and merges, the denoised copy, the layout
// copies that the window keeps of earlier renders. It alone (with the merge it calls) reaches the
// film's own operations; engines and solvers reach the workers' and a splatting engine's frame
// start (film()), and clearFb (a GI cache's previsualisation clears the render region).
//
// Threads. Who calls what, and when:
//   - Render workers follow the film's rules (Film.h): a shared hold of the gate per chunk of
//     work, and within it accumulate, addSplat and countSplatPaths. So does a GI cache's
//     previsualisation (PrevisualizationSplats) and setDenoised, which sets the denoised flag
//     within its hold; a clear, a fit and a slave's band clear it within theirs.
//   - A splatting engine starts its frame with film().startFrame() on the render thread; a merge
//     (mergeExr: the master's handler threads), a dump (dumpExr: the window, the render history,
//     one hold per strip; a slave's dumper: dumpAndClear, one hold for its band) and clearFb (the
//     host, the window, the GI previsualisation) hold the gate exclusively for their own work, so
//     that no worker adds meanwhile. None of them may be called by a thread that holds the gate:
//     it throws (a dump returns false) instead of waiting for itself.
//   - Readouts (getRegion, getRegionPreview, get, alphaAt, getAllChannels) take no lock and may run
//     on any thread beside all of it (Film.h says what they see: every float read atomically,
//     FilmAtomics): the window's, the denoiser's and adaptive sampling's.
//   - initFb, allocatePlanes and releasePlanes are the host's, between frames, on the thread that
//     reads the window (no readout runs beside them); a slave's dumper that comes meanwhile waits
//     at the gate. A master's merges come only while its frame renders.
//   - setPostProcessData is the host window's, at any time, renders included: a readout takes the
//     post-processing of its start and reads it to its end (PostProcessing).
//   - setDenoised is the render session's, after the render's workers: its pixels are written under
//     a shared hold and published before the flag that readouts blend them by (hasDenoised), with
//     release and acquire, within the same hold.
//   - updateRenderStamp is the host's, at any time; readouts and dumps take their copy of the stamp
//     (RenderStamp).
class FrameBuffer : public IFrameBuffer, public Noncopyable {
public:
    using ExrMerge = FilmMerge;

    // `stats` is the owning core's statistics (completed passes and the render-stamp text); not
    // owned. `isDrSlave`: the core runs as a distributed-rendering slave, whose readouts are black.
    FrameBuffer(Stats* stats, bool isDrSlave);
    ~FrameBuffer() override;

    // A frame buffer with the layout of `live` and no pixels (planesAllocated is false), the same
    // post-processing (later changes of the mapping apply to the copy too) and a copy of the render
    // stamp. The window holds saved renders in such copies.
    static AutoPtr<FrameBuffer> layoutCopy(FrameBuffer const& live);

    // --- The host's interface ---

    // Makes the layout anew and fits the film to it (see IFrameBuffer); the render stamp's font and
    // the post-processing are made anew from the settings too.
    void initFb(Abstract::Settings* settings, Stack<SharedPtr<IRenderElement>> const& elements) override;
    // Also clears the bucket's splats and makes its rows count no light path; the denoised copy is
    // no longer shown.
    void clearFb(Bucket bucket, bool keepColors) override;
    void updateRenderStamp(String const& format, bool show) override;

    Pixel getImageSize() const override { return layout().imageSize(); }
    int getNumElements() const override { return layout().users().size(); }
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

    // The path form of dumpExr: expands render-stamp codes in the file name and opens the path's
    // UTF-8 form; the file is replaced whole or not at all.
    bool dumpExr(FilePath const& path, ExrStats const& stats, Bucket const& bucket) const override;
    // mergeExr of a file, without the reason.
    Optional<ExrStats> accumulateFromExr(FilePath const& path) override;

    // --- The parts ---

    // The accumulation, for the render workers and the reads (Film.h); its own operations stay
    // the frame buffer's.
    Film& film() noexcept { return mFilm; }
    Film const& film() const noexcept { return mFilm; }
    FrameLayout const& layout() const noexcept { return mFilm.layout(); }
    PostProcessing const& postProcessing() const noexcept { return *mPostProcessing; }
    RenderStamp const& renderStamp() const noexcept { return mRenderStamp; }

    // --- Readouts ---

    // One pixel of one element, as getRegion computes it (COLOR_MAPPED, DENOISE_BLEND and
    // RENDER_STAMP apply); lane 3 holds what the pixel's formula gives there, not an alpha.
    Rgb get(Pixel pixel, int element, Flags<GetRegionFlags> flags) const;
    // A pixel's alpha: its alpha sum over its beauty weight.
    float alphaAt(Pixel pixel) const;
    // getRegion of the beauty, then of every element without ELEMENT_VIRTUAL, in list order.
    Array<Bitmap<Rgb, false>, HeapAllocator, int> getAllChannels(Flags<GetRegionFlags> flags,
                                                                 Bucket const& bucket) const;

    // --- Dumps and merges (the frame-buffer EXR, FilmExrDump.h) ---

    // A dump of the bucket (an end of (0, 0) stands for the image size): the window copied and
    // encoded in strips of rows, each copied under its own exclusive hold, so that it needs a
    // strip's memory beside the frame and workers pause a strip's copy at a time. The header (the
    // layout, the render stamp, the colour mapping, the statistics) and the light paths the splats
    // are weighed by are taken at the dump's start, under a hold of its own before the first
    // strip's (Film::startDump). Each strip holds its rows as they stood at its own copy: of a
    // running render, the strips of one file may come from different moments, with the chunks
    // added between them, or a denoise (setDenoised) or a clear (a previsualisation's) between
    // them. It changes nothing here. A dump of a bucket outside the image, or of an empty one,
    // fails, and so does one whose frame is set up anew before its last strip. Every failure,
    // std::bad_alloc included, gives false.
    bool dumpExr(Imf::OStream& stream, ExrStats const& stats, Bucket const& bucket) const;
    // Writes the file's bytes into `out` from byte 0; bytes it held beyond them stay.
    bool dumpExr(Stack<unsigned char, HeapAllocator, int>& out, ExrStats const& stats, Bucket const& bucket) const;
    FilePath dumpPathFor(FilePath const& path) const override;
    void writeExrDump(FilePath const& path, ExrStats const& stats, Bucket const& bucket) const override;
    // What became of a slave's band.
    enum class BandDump {
        WRITTEN,
        // The frame was set up anew since its dumper chose the band: nothing was taken or written.
        SET_UP_ANEW,
        // The band is no window of the image, or its copy could not be encoded (no memory): the
        // slave's run ends on it. A copy that failed loses the band's samples.
        FAILED
    };
    // A slave's band of the frame of `layout` (the layout the dumper chose it by,
    // film().currentLayout()): its copy and the clear of its weights (clearFb with keepColors) as
    // one step, so that a sample lands either in this dump or in the band's next one, then
    // encoded into `out`.
    BandDump dumpAndClear(Stack<unsigned char, HeapAllocator, int>& out, ExrStats const& stats, Bucket const& band,
                          SharedPtr<FrameLayout const> const& layout);

    // A dump added as if its samples had been accumulated here (mergeFilmDump says how and what it
    // refuses), under the exclusive hold.
    ExrMerge mergeExr(Imf::IStream& stream);
    ExrMerge mergeExr(Stack<unsigned char, HeapAllocator, int> const& in);
    // mergeExr without the reason.
    Optional<ExrStats> accumulateFromExr(Imf::IStream& stream);
    Optional<ExrStats> accumulateFromExr(Stack<unsigned char, HeapAllocator, int> const& in);

    // --- The denoised copy ---

    // The denoiser's image of the render region copied into the Denoised channel, which readouts
    // with DENOISE_BLEND then blend in: image pixel (x, y) goes to (region.start.x + x,
    // region.start.y + y) for the region's rows and the image's columns. False, with nothing
    // changed, without a Denoised element. An image with a member `stored()` is told once the
    // write's hold has ended (Film::storeChannel).
    template <typename Image>
    bool setDenoised(Image const& image, Bucket const& region) {
        int const channel = layout().denoisedChannel();
        if (channel < 0) {
            return false;
        }
        mFilm.storeChannel(channel, image, region, true);
        return true;
    }
    // The Denoised channel holds a result of the denoiser (until the next initFb, clearFb or
    // slave's band).
    bool hasDenoised() const noexcept { return mFilm.hasDenoised(); }

    // --- The planes of a layout copy ---

    // allocatePlanes gives it an empty film of the layout (no paths counted), releasePlanes frees
    // the film's planes again.
    void allocatePlanes();
    void releasePlanes();
    bool planesAllocated() const noexcept { return mFilm.allocated(); }

private:
    // -2 false, -1 true, otherwise the element's isColorMapped (user elements, then internal).
    bool isElementTonemapped(int element) const;
    // The blend parameter of the VirtualBeauty element at a user index.
    float getOverrideBlendParameter(int element) const;
    // The multiplier of the SamplingFocus element at an index of the whole element list, divided
    // by the completed-pass count + 1 when the element asks for it.
    float getSamplingFocusMultiplier(int element) const;
    // The stamp that a readout with these flags of an element with this channel map entry
    // overlays; empty when none is shown.
    SharedPtr<Bitmap<float, false> const> overlaidStamp(Flags<GetRegionFlags> flags, int mapEntry) const;

    template <typename ColorMap, typename RowFunctor>
    void executeFunctorWithColorMap(ColorMap const& colorMap, PostProcessing::State const& post, int element,
                                    int mapEntry, Flags<GetRegionFlags> flags, RowFunctor const& rows) const;

    Stats* mStats;
    bool mIsDrSlave;
    // The header of a dump at this moment.
    FilmDumpHeader dumpHeader(ExrStats const& record) const;
    // dumpExr into a stream, throwing Exception with the cause of a failure.
    void writeDump(Imf::OStream& stream, ExrStats const& record, Bucket const& bucket) const;

    // With the layout initFb made, which it keeps.
    Film mFilm;
    SharedPtr<PostProcessing> mPostProcessing;
    RenderStamp mRenderStamp;
};

} // namespace Tessra

/*
 * The frame buffer's setup, its element queries, its memory count and its single-pixel alpha are
 * carried out here, mostly by handing the work to the film, the render stamp and the
 * post-processing. initFb comes first for a live frame, since the queries read the layout that the
 * film then holds; a layout copy adopts the layout of a live one instead. Element indices share
 * one convention: -2 is the alpha, -1 the beauty, and 0 upwards an element of the layout.
 */
#include "renderer/frameBuffer/FrameBuffer.h"

#include "renderer/api/IStats.h"
#include "renderer/api/Settings.h"
#include "renderer/renderElements/AdaptivityElements.h"
#include "renderer/renderElements/RenderElement.h"
#include "renderer/renderElements/VirtualElements.h"
#include "renderer/stats/Stats.h"

#include <algorithm>
#include <cstdint>

namespace Tessra {

FrameBuffer::FrameBuffer(Stats* const stats, bool const isDrSlave)
    : mStats(stats), mIsDrSlave(isDrSlave), mPostProcessing(makeSharedPtr<PostProcessing>()) {}

FrameBuffer::~FrameBuffer() = default;

// The copy shares the post-processing object by pointer, which replaces the one its constructor
// made, while the stamp is copied and so no longer follows the live one.
AutoPtr<FrameBuffer> FrameBuffer::layoutCopy(FrameBuffer const& live) {
    AutoPtr<FrameBuffer> copy(new FrameBuffer(live.mStats, live.mIsDrSlave));
    copy->mFilm.adopt(live.mFilm.currentLayout(), live.hasDenoised());
    copy->mPostProcessing = live.mPostProcessing;
    copy->mRenderStamp.copyFrom(live.mRenderStamp);
    return copy;
}

void FrameBuffer::allocatePlanes() {
    mFilm.allocate();
}

void FrameBuffer::releasePlanes() {
    mFilm.release();
}

void FrameBuffer::initFb(Abstract::Settings* const settings, Stack<SharedPtr<IRenderElement>> const& elements) {
    // Step 1: the layout, which refuses an image too large for the memory before anything changes.
    SharedPtr<FrameLayout const> const layout = makeSharedPtr<FrameLayout>(*settings, elements);
    // Step 2: the film fitted to it; the denoised copy is gone.
    mFilm.fit(layout);
    // Step 3: the stamp's font and the post-processing of the settings.
    mRenderStamp.fitFont();
    // The stamp stays hidden after a new setup until updateRenderStamp is called with show set.
    // The relaxed store makes the flag itself atomic but orders no other data with it.
    mPostProcessing->renderStampShown.store(false, std::memory_order_relaxed);
    mPostProcessing->reset(settings->getPostProcessData());
}

void FrameBuffer::clearFb(Bucket const bucket, bool const keepColors) {
    mFilm.clear(bucket, keepColors);
}

void FrameBuffer::updateRenderStamp(String const& format, bool const show) {
    mRenderStamp.update(format, mStats);
    mPostProcessing->renderStampShown.store(show, std::memory_order_relaxed);
}

String const& FrameBuffer::getElementName(int const element) const {
    // The two names are static because the method returns a reference, which must outlive the
    // call.
    static String const ALPHA("Alpha");
    static String const BEAUTY("BEAUTY");
    if (element == -2) {
        return ALPHA;
    }
    if (element == -1) {
        return BEAUTY;
    }
    return layout().users()[element]->getName();
}

bool FrameBuffer::isColorMapped(int const element) const {
    if (element == -1) {
        return true;
    }
    if (element == -2) {
        return false;
    }
    return layout().users()[element]->isColorMapped();
}

bool FrameBuffer::isElementTonemapped(int const element) const {
    if (element == -2) {
        return false;
    }
    if (element == -1) {
        return true;
    }
    // elementAt also reaches the internal elements that follow the user ones, which isColorMapped
    // above, reading users(), does not.
    return layout().elementAt(element)->isColorMapped();
}

bool FrameBuffer::setPostProcessData(PostProcessData const& data) {
    return mPostProcessing->set(data);
}

std::uint64_t FrameBuffer::getRamUsage() const {
    FrameLayout const& frame = layout();
    Pixel const size = frame.imageSize();
    // Both sides are widened before they are multiplied: 50000 x 50000 is 2.5 billion, beyond a
    // 32-bit int. A negative side counts as 0 instead of becoming a huge unsigned number.
    std::uint64_t const pixels = std::uint64_t(std::max(size.x, 0)) * std::uint64_t(std::max(size.y, 0));
    Pixel const splats = mFilm.splatPlaneSize();
    std::uint64_t bytes = sizeof(FrameBuffer);
    bytes += std::uint64_t(frame.channelCount()) * (sizeof(FbChannel) + sizeof(Rgb) * pixels);
    bytes += sizeof(float) * pixels;
    bytes += sizeof(Rgb) * std::uint64_t(splats.x) * std::uint64_t(splats.y);
    if (SharedPtr<Bitmap<float, false> const> const stamp = mRenderStamp.bitmap()) {
        bytes += sizeof(float) * std::uint64_t(stamp->pixelCount());
    }
    return bytes;
}

float FrameBuffer::getOverrideBlendParameter(int const element) const {
    // The cast is unchecked, so the caller must already know that the index names a
    // VirtualBeautyElement; -1 and -2 are not accepted here.
    return static_cast<VirtualBeautyElement const*>(layout().users()[element].get())->getBlendParameter();
}

float FrameBuffer::getSamplingFocusMultiplier(int const element) const {
    auto const* const focus = static_cast<SamplingFocusElement const*>(layout().elementAt(element));
    float const multiplier = focus->getMultiplier();
    if (!focus->getDivideByPasses()) {
        return multiplier;
    }
    // Adding 1 avoids a division by zero before the first pass completes. A multiplier of 8 after
    // 3 completed passes gives 8 / 4 = 2.
    std::uint64_t const passes = mStats->getStatistic(Statistic::PASSES) + 1;
    return multiplier / float(passes);
}

// The pixel must lie inside the image, as nothing checks it. Rows are stored one after another, so
// (5, 2) in an image 1920 wide has index 3845. The alpha sum and the weight are two separate
// atomic loads, and a worker may add a sample between them, so during a render the pair can come
// from slightly different moments.
float FrameBuffer::alphaAt(Pixel const pixel) const {
    std::int64_t const index = std::int64_t(pixel.y) * layout().imageSize().x + pixel.x;
    return Film::coverage(FilmAtomics::load(mFilm.alphaSums()[index]), FilmAtomics::load(mFilm.pixels(0)[index].w));
}

} // namespace Tessra

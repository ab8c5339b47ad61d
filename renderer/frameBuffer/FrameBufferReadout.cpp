/*
 * Reads the film at full resolution as float pixels: a region of one element, a single pixel, or a
 * set of images for the beauty and the elements that are not virtual. Regions and single pixels
 * take the same path: the layout maps the element to an entry, executeFunctorWithColorMap picks
 * the pixel kind and hands it to a callback with the colour map, and the stamp is blended in after
 * colour mapping.
 */
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/frameBuffer/FrameBufferPixelKinds.h"

#include "base/thread/ParallelFor.h"
#include "base/thread/Scheduler.h"
#include "renderer/renderElements/RenderElement.h"
#include "renderer/renderElements/VirtualElements.h"

#include <algorithm>

namespace Tessra {

using namespace ReadoutDetail;

// The stamp element gets the stamp whatever the flag and the shown setting say; other elements
// need both. An empty stamp is returned as null too, so the callers' coversRow test is enough for
// either case.
SharedPtr<Bitmap<float, false> const> FrameBuffer::overlaidStamp(Flags<GetRegionFlags> const flags,
                                                                 int const mapEntry) const {
    bool const on =
        (flags.has(GetRegionFlags::RENDER_STAMP) && mPostProcessing->renderStampShown.load(std::memory_order_relaxed)) ||
        mapEntry == FrameLayout::MAP_RENDER_STAMP;
    SharedPtr<Bitmap<float, false> const> const stamp = on ? mRenderStamp.bitmap() : SharedPtr<Bitmap<float, false> const>();
    if (!stamp || stamp->pixelCount() == 0) {
        return SharedPtr<Bitmap<float, false> const>();
    }
    return stamp;
}

Bitmap<Rgb, false> FrameBuffer::getRegion(int const element, Flags<GetRegionFlags> const flags,
                                          Bucket const& requested) const {
    Bucket bucket = requested;
    Pixel const imageSize = getImageSize();
    // A zero area means the whole image. Another region is used as given, without the preview's
    // clamping, so it must lie inside the image.
    if (std::int64_t(bucket.end.x - bucket.start.x) * (bucket.end.y - bucket.start.y) == 0) {
        bucket = Bucket(Pixel::ZERO, imageSize);
    }
    int const x0 = bucket.start.x;
    int const y0 = bucket.start.y;
    int const y1 = bucket.end.y;
    int const outWidth = bucket.end.x - x0;
    Bitmap<Rgb, false> out(Pixel(outWidth, y1 - y0));
    // A slave's image lives on its master; a frame buffer that was never initialised has nothing.
    if (mIsDrSlave || !mFilm.allocated()) {
        std::fill(out.data(), out.data() + out.pixelCount(), Rgb());
        return out;
    }
    bool const flip = flags.has(GetRegionFlags::FLIP_VERTICAL);
    // Image row y goes to output row rowStart + rowStep * y. For rows 10 to 13 that is y - 10
    // unflipped and 13 - y flipped, which puts row 13 first.
    int const rowStart = flip ? y1 - 1 : -y0;
    int const rowStep = flip ? -1 : 1;
    // Elements below -1, such as the alpha at -2, are not looked up in the layout;
    // executeFunctorWithColorMap tests for -2 before it uses the entry.
    int const mapEntry = element >= -1 ? layout().channelMapEntry(element) : FrameLayout::MAP_BEAUTY;

    SharedPtr<Bitmap<float, false> const> const stamp = overlaidStamp(flags, mapEntry);
    StampOverlay const overlay{stamp.get(), imageSize.x};
    bool const withAlpha = flags.has(GetRegionFlags::ALPHA);
    float const* const alpha = mFilm.alphaSums();
    Rgb const* const beauty = mFilm.pixels(0);
    int const width = imageSize.x;

    auto const rows = [&](auto const& colorMap, auto const& kind) {
        auto const row = [&, colorMap, kind](int const y) {
            Rgb* const target = out.data() + std::int64_t(rowStart + rowStep * y) * outWidth;
            std::int64_t const first = std::int64_t(y) * width + x0;
            auto const rowKind = forRow(kind, y);
            for (int i = 0; i < outWidth; ++i) {
                Float4 const value = colorMap(rowKind(first + i));
                // Lane 3 holds whatever the kind's formula gives, for a stored channel its weight;
                // 1 makes the pixel opaque unless the alpha pass below replaces it.
                storePixel(target[i], _mm_blend_ps(value, Float4(1.f), 0x8));
            }
            if (overlay.coversRow(y)) {
                for (int i = 0; i < outWidth; ++i) {
                    int const col = overlay.column(x0 + i);
                    if (col >= 0 && col < overlay.stamp->width()) {
                        storePixel(target[i], overlay.apply(target[i].toFloat4(), col, y));
                    }
                }
            }
            // Must follow the colour pass, which writes 1 to lane 3. The coverage is the beauty's,
            // whichever element is read.
            if (withAlpha) {
                for (int i = 0; i < outWidth; ++i) {
                    target[i].w = Film::coverage(loadAlphaSum(alpha, first + i), loadWeight(beauty, first + i));
                }
            }
        };
        Scheduler* const scheduler = Scheduler::highPriorityInstance();
        if (flags.has(GetRegionFlags::PARALLEL) && scheduler && y1 - y0 >= 2) {
            asyncParallelFor(y0, y1, 1, TASK_PRIORITY_HIGHEST, *scheduler, row)->wait();
        } else {
            for (int y = y0; y < y1; ++y) {
                row(y);
            }
        }
    };

    // MappingColorMap keeps a reference into this state, so the pointer must live until the rows
    // are done.
    SharedPtr<PostProcessing::State const> const post = mPostProcessing->current();
    bool const mapped = flags.has(GetRegionFlags::COLOR_MAPPED) && element != -2 && isElementTonemapped(element);
    if (mapped) {
        executeFunctorWithColorMap(MappingColorMap{post->colorMapping}, *post, element, mapEntry, flags, rows);
    } else {
        executeFunctorWithColorMap(DummyColorMap(), *post, element, mapEntry, flags, rows);
    }
    return out;
}

// The callback evaluates one pixel instead of looping over rows. Lane 3 stays as the kind and the
// colour map leave it: ALPHA has no effect here, nor have FLIP_VERTICAL and PARALLEL. The pixel
// must lie inside the image and the film must be allocated, as neither is checked.
Rgb FrameBuffer::get(Pixel const pixel, int const element, Flags<GetRegionFlags> const flags) const {
    std::int64_t const index = std::int64_t(pixel.y) * getImageSize().x + pixel.x;
    int const mapEntry = element >= -1 ? layout().channelMapEntry(element) : FrameLayout::MAP_BEAUTY;
    Float4 value;
    auto const read = [&](auto const& colorMap, auto const& kind) { value = colorMap(forRow(kind, pixel.y)(index)); };
    SharedPtr<PostProcessing::State const> const post = mPostProcessing->current();
    if (flags.has(GetRegionFlags::COLOR_MAPPED) && element != -2 && isElementTonemapped(element)) {
        executeFunctorWithColorMap(MappingColorMap{post->colorMapping}, *post, element, mapEntry, flags, read);
    } else {
        executeFunctorWithColorMap(DummyColorMap(), *post, element, mapEntry, flags, read);
    }
    SharedPtr<Bitmap<float, false> const> const stamp = overlaidStamp(flags, mapEntry);
    StampOverlay const overlay{stamp.get(), getImageSize().x};
    if (overlay.coversRow(pixel.y)) {
        int const col = overlay.column(pixel.x);
        if (col >= 0 && col < overlay.stamp->width()) {
            value = overlay.apply(value, col, pixel.y);
        }
    }
    Rgb result;
    storePixel(result, value);
    return result;
}

Array<Bitmap<Rgb, false>, HeapAllocator, int> FrameBuffer::getAllChannels(Flags<GetRegionFlags> const flags,
                                                                          Bucket const& bucket) const {
    FrameLayout::Elements const list = layout().allElements();
    IFrameBuffer const& self = *this;
    Stack<Bitmap<Rgb, false>, HeapAllocator, int> images;
    images.push(self.getRegion(-1, flags, bucket));
    for (int i = 0; i < list.size(); ++i) {
        auto const* const element = dynamic_cast<Abstract::RenderElement const*>(list[i].get());
        // Skipping closes the gaps: with a virtual element at index 1 of three, the result holds
        // the beauty, element 0 and element 2, so a position in it does not give the element's
        // index.
        if (!(element && element->isVirtual())) {
            images.push(self.getRegion(i, flags, bucket));
        }
    }
    // The number of images is known only after the loop, so they gather on a stack first.
    Array<Bitmap<Rgb, false>, HeapAllocator, int> result(images.size());
    for (int i = 0; i < images.size(); ++i) {
        std::swap(result[i], images[i]);
    }
    return result;
}

} // namespace Tessra

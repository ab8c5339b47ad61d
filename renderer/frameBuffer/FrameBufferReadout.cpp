#include "renderer/frameBuffer/FrameBuffer.h"

#include "base/thread/ParallelFor.h"
#include "base/thread/Scheduler.h"
#include "renderer/components/renderElements/RenderElement.h"
#include "renderer/components/renderElements/VirtualElements.h"

#include <algorithm>

namespace Tessra {

namespace {

// The identity colour map of readouts that are not colour mapped.
struct DummyColorMap {
    Float4 operator()(Float4 const& value) const noexcept { return value; }
};

struct MappingColorMap {
    ColorMapping const& mapping;
    Float4 operator()(Float4 const& value) const noexcept { return mapping.map(value); }
};

Float4 load(Rgb const* pixels, std::int64_t const index) noexcept {
    return pixels[index].toFloat4();
}

// The pixel kinds. Each reads the value of one pixel (by its index in the image's bitmaps) with
// lane 3 following the kind's formula.

// Kind 1: the alpha sum over the beauty's weight, in all four lanes.
struct AlphaKind {
    float const* alpha;
    Rgb const* beauty;
    Float4 operator()(std::int64_t const i) const noexcept {
        return Float4(alpha[i] / (beauty[i].w + 1e-6f));
    }
};

// Kind 2: the beauty's weight times the SamplingFocus multiplier, in all four lanes.
struct SamplingFocusKind {
    Rgb const* beauty;
    float multiplier;
    Float4 operator()(std::int64_t const i) const noexcept { return Float4(multiplier * beauty[i].w); }
};

// Kind 3: the RenderStamp element is black under its stamp.
struct RenderStampKind {
    Float4 operator()(std::int64_t) const noexcept { return Float4(0.f); }
};

// Kind 4: the denoised image blended with the beauty and its splats.
struct BlendSplatKind {
    Rgb const* beauty;
    Rgb const* denoised;
    Rgb const* splats;
    Float4 splatScale;
    Float4 blend;
    Float4 operator()(std::int64_t const i) const noexcept {
        Float4 const own = load(beauty, i) + load(splats, i) * splatScale;
        return blend * load(denoised, i) + (Float4(1.f) - blend) * own;
    }
};

// Kind 5: the denoised image blended with the beauty.
struct BlendKind {
    Rgb const* beauty;
    Rgb const* denoised;
    Float4 blend;
    Float4 operator()(std::int64_t const i) const noexcept {
        return blend * load(denoised, i) + (Float4(1.f) - blend) * load(beauty, i);
    }
};

// Kind 6: the beauty and its splats.
struct SplatKind {
    Rgb const* beauty;
    Rgb const* splats;
    Float4 splatScale;
    Float4 operator()(std::int64_t const i) const noexcept { return load(beauty, i) + load(splats, i) * splatScale; }
};

// Kinds 7 and 8: one channel's means as stored (the beauty's or an element's).
struct ChannelKind {
    Rgb const* pixels;
    Float4 operator()(std::int64_t const i) const noexcept { return load(pixels, i); }
};

// The stamp's contribution to a pixel of the image: (s + min(p, 1)) / 2 in the stamp's band at
// the bottom-right corner, the pixel unchanged elsewhere.
struct StampOverlay {
    Bitmap<float, false> const* stamp = nullptr;
    int imageWidth = 0;

    bool coversRow(int const y) const noexcept { return stamp && y < stamp->height(); }
    // The stamp's column for an image column; outside [0, width) when the column is not covered.
    int column(int const x) const noexcept { return x - (imageWidth - stamp->width()); }
    Float4 apply(Float4 const& pixel, int const col, int const y) const noexcept {
        float const s = (*stamp)(col, stamp->height() - 1 - y);
        return (Float4(s) + min(pixel, Float4(1.f))) * Float4(0.5f);
    }
};

void storePixel(Rgb& target, Float4 const& value) noexcept {
    _mm_store_ps(&target.r, value);
}

} // namespace

template <typename ColorMap, typename RowFunctor>
void FrameBuffer::executeFunctorWithColorMap(ColorMap const& colorMap, int const element, int const mapEntry,
                                             Flags<GetRegionFlags> const flags, RowFunctor const& rows) const {
    Rgb const* const beauty = channels[0].pixels.data();
    if (element == -2) {
        rows(DummyColorMap(), AlphaKind{alphaPlane.data(), beauty});
        return;
    }
    if (mapEntry == MAP_SAMPLING_FOCUS) {
        rows(DummyColorMap(), SamplingFocusKind{beauty, getSamplingFocusMultiplier(element)});
        return;
    }
    if (mapEntry == MAP_RENDER_STAMP) {
        rows(DummyColorMap(), RenderStampKind());
        return;
    }
    if (mapEntry > 0) {
        rows(colorMap, ChannelKind{channels[mapEntry].pixels.data()});
        return;
    }
    // The beauty, read for the beauty itself, a VirtualBeauty element or an element without a
    // channel of its own.
    bool const blended = flags.has(GetRegionFlags::DENOISE_BLEND) && denoisedValid && denoisedChannel > 0;
    Float4 const splatScale(splattingCoefficient);
    Rgb const* const splats = splattingPlane.data();
    if (blended) {
        Float4 const blend(mapEntry == MAP_VIRTUAL_BEAUTY ? getOverrideBlendParameter(element)
                                                          : postProcess->data.denoiseBlendAmount);
        Rgb const* const denoised = channels[denoisedChannel].pixels.data();
        if (splattingEnabled) {
            rows(colorMap, BlendSplatKind{beauty, denoised, splats, splatScale, blend});
        } else {
            rows(colorMap, BlendKind{beauty, denoised, blend});
        }
    } else if (splattingEnabled) {
        rows(colorMap, SplatKind{beauty, splats, splatScale});
    } else {
        rows(colorMap, ChannelKind{beauty});
    }
}

SharedPtr<Bitmap<float, false>> FrameBuffer::overlaidStamp(Flags<GetRegionFlags> const flags, int const mapEntry) const {
    std::lock_guard<SimpleLock> const guard(renderStampMutex);
    bool const on = (flags.has(GetRegionFlags::RENDER_STAMP) && postProcess->renderStampShown) ||
                    mapEntry == MAP_RENDER_STAMP;
    if (!on || !renderStampBitmap || renderStampBitmap->pixelCount() == 0) {
        return SharedPtr<Bitmap<float, false>>();
    }
    return renderStampBitmap;
}

Bitmap<Rgb, false> FrameBuffer::getRegion(int const element, Flags<GetRegionFlags> const flags,
                                          Bucket const& requested) const {
    Bucket bucket = requested;
    if (std::int64_t(bucket.end.x - bucket.start.x) * (bucket.end.y - bucket.start.y) == 0) {
        bucket = Bucket(Pixel::ZERO, imageSize);
    }
    int const x0 = bucket.start.x;
    int const y0 = bucket.start.y;
    int const y1 = bucket.end.y;
    int const outWidth = bucket.end.x - x0;
    Bitmap<Rgb, false> out(Pixel(outWidth, y1 - y0));
    // A slave's image lives on its master; a frame buffer that was never initialised has nothing.
    if (isDrSlave || channels.empty()) {
        std::fill(out.data(), out.data() + out.pixelCount(), Rgb());
        return out;
    }
    bool const flip = flags.has(GetRegionFlags::FLIP_VERTICAL);
    int const rowStart = flip ? y1 - 1 : -y0;
    int const rowStep = flip ? -1 : 1;
    int const mapEntry = element >= -1 ? channelMapEntry(element) : MAP_BEAUTY;

    SharedPtr<Bitmap<float, false>> const stamp = overlaidStamp(flags, mapEntry);
    StampOverlay const overlay{stamp.get(), imageSize.x};
    bool const withAlpha = flags.has(GetRegionFlags::ALPHA);
    float const* const alpha = alphaPlane.data();
    Rgb const* const beauty = channels[0].pixels.data();
    int const width = imageSize.x;

    auto const rows = [&](auto const& colorMap, auto const& kind) {
        auto const row = [&, colorMap, kind](int const y) {
            Rgb* const target = out.data() + std::int64_t(rowStart + rowStep * y) * outWidth;
            std::int64_t const first = std::int64_t(y) * width + x0;
            for (int i = 0; i < outWidth; ++i) {
                Float4 const value = colorMap(kind(first + i));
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
            if (withAlpha) {
                for (int i = 0; i < outWidth; ++i) {
                    target[i].w = alpha[first + i] / (beauty[first + i].w + 1e-6f);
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

    bool const mapped = flags.has(GetRegionFlags::COLOR_MAPPED) && element != -2 && isElementTonemapped(element);
    if (mapped) {
        executeFunctorWithColorMap(MappingColorMap{postProcess->colorMapping}, element, mapEntry, flags, rows);
    } else {
        executeFunctorWithColorMap(DummyColorMap(), element, mapEntry, flags, rows);
    }
    return out;
}

Rgb FrameBuffer::get(Pixel const pixel, int const element, Flags<GetRegionFlags> const flags) const {
    std::int64_t const index = std::int64_t(pixel.y) * imageSize.x + pixel.x;
    int const mapEntry = element >= -1 ? channelMapEntry(element) : MAP_BEAUTY;
    Float4 value;
    auto const read = [&](auto const& colorMap, auto const& kind) { value = colorMap(kind(index)); };
    if (flags.has(GetRegionFlags::COLOR_MAPPED) && element != -2 && isElementTonemapped(element)) {
        executeFunctorWithColorMap(MappingColorMap{postProcess->colorMapping}, element, mapEntry, flags, read);
    } else {
        executeFunctorWithColorMap(DummyColorMap(), element, mapEntry, flags, read);
    }
    SharedPtr<Bitmap<float, false>> const stamp = overlaidStamp(flags, mapEntry);
    StampOverlay const overlay{stamp.get(), imageSize.x};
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
    Stack<SharedPtr<IRenderElement>, HeapAllocator, int> const list = getAllElements();
    IFrameBuffer const& self = *this;
    Stack<Bitmap<Rgb, false>, HeapAllocator, int> images;
    images.push(self.getRegion(-1, flags, bucket));
    for (int i = 0; i < list.size(); ++i) {
        auto const* const element = dynamic_cast<Abstract::RenderElement const*>(list[i].get());
        if (!(element && element->isVirtual())) {
            images.push(self.getRegion(i, flags, bucket));
        }
    }
    Array<Bitmap<Rgb, false>, HeapAllocator, int> result(images.size());
    for (int i = 0; i < images.size(); ++i) {
        std::swap(result[i], images[i]);
    }
    return result;
}

} // namespace Tessra

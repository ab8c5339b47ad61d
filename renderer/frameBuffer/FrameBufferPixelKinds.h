#pragma once

// The pixel kinds of the frame buffer's readouts and the template that picks one per call; shared
// by the full readout and the preview.

#include "renderer/frameBuffer/FrameBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace Tessra {

namespace ReadoutDetail {

// The identity colour map of readouts that are not colour mapped.
struct DummyColorMap {
    Float4 operator()(Float4 const& value) const noexcept { return value; }
};

struct MappingColorMap {
    ColorMapping const& mapping;
    Float4 operator()(Float4 const& value) const noexcept { return mapping.map(value); }
};

// The preview's colour map: the mapping's look-up table.
struct LutColorMap {
    ColorLut const& lut;
    Float4 operator()(Float4 const& value) const noexcept { return lut.map(value); }
};

// A pixel of a channel while workers, merges and clears may write it.
inline Float4 load(Rgb const* pixels, std::int64_t const index) noexcept {
    return FilmAtomics::load(pixels[index]);
}

// A pixel's weight, and its alpha sum, likewise.
inline float loadWeight(Rgb const* pixels, std::int64_t const index) noexcept {
    return FilmAtomics::load(pixels[index].w);
}
inline float loadAlphaSum(float const* alphaSums, std::int64_t const index) noexcept {
    return FilmAtomics::load(alphaSums[index]);
}

// The pixel kinds. Each reads the value of one pixel (by its index in the image's bitmaps) with
// lane 3 following the kind's formula.

// Kind 1: the alpha sum over the beauty's weight, in all four lanes.
struct AlphaKind {
    float const* alpha;
    Rgb const* beauty;
    Float4 operator()(std::int64_t const i) const noexcept {
        return Float4(Film::coverage(loadAlphaSum(alpha, i), loadWeight(beauty, i)));
    }
};

// Kind 2: the beauty's weight times the SamplingFocus multiplier, in all four lanes.
struct SamplingFocusKind {
    Rgb const* beauty;
    float multiplier;
    Float4 operator()(std::int64_t const i) const noexcept { return Float4(multiplier * loadWeight(beauty, i)); }
};

// Kind 3: the RenderStamp element is black under its stamp.
struct RenderStampKind {
    Float4 operator()(std::int64_t) const noexcept { return Float4(0.f); }
};

// Kind 4: the denoised image blended with the beauty and its splats. `splatScale` is the weight
// of the splats of the row being read (forRow).
struct BlendSplatKind {
    Film const* film;
    Rgb const* beauty;
    Rgb const* denoised;
    Rgb const* splats;
    Float4 blend;
    Float4 splatScale = Float4(0.f);
    Float4 operator()(std::int64_t const i) const noexcept {
        Float4 const own = load(beauty, i) + Film::loadSplat(splats, i) * splatScale;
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

// Kind 6: the beauty and its splats, weighted as kind 4's.
struct SplatKind {
    Film const* film;
    Rgb const* beauty;
    Rgb const* splats;
    Float4 splatScale = Float4(0.f);
    Float4 operator()(std::int64_t const i) const noexcept {
        return load(beauty, i) + Film::loadSplat(splats, i) * splatScale;
    }
};

// A kind ready to read the pixels of image row y: the kinds with splats take the row's weight, the
// others read every row alike.
template <typename Kind>
Kind forRow(Kind const& kind, int const) noexcept {
    return kind;
}
template <typename Kind>
requires requires(Kind kind) {
    kind.splatScale;
}
Kind forRow(Kind const& kind, int const y) noexcept {
    Kind row = kind;
    row.splatScale = Float4(kind.film->splatWeight(y));
    return row;
}

// Kinds 7 and 8: one channel's means as stored (the beauty's or an element's).
struct ChannelKind {
    Rgb const* pixels;
    Float4 operator()(std::int64_t const i) const noexcept { return load(pixels, i); }
};

// The stamp's contribution to a pixel of the image: (s + min(p, 1)) / 2 per colour channel in the
// stamp's band at the bottom-right corner, the pixel unchanged elsewhere.
struct StampOverlay {
    Bitmap<float, false> const* stamp = nullptr;
    int imageWidth = 0;

    bool coversRow(int const y) const noexcept { return stamp && y < stamp->height(); }
    // The stamp's column for an image column; outside [0, width) when the column is not covered.
    // The stamp ends at the image's right edge; one wider than the image starts at its left edge
    // and is cut on its right, so that the beginning of its text shows.
    int column(int const x) const noexcept { return x - std::max(imageWidth - stamp->width(), 0); }
    // Lane 3 keeps the pixel's: the stamp is drawn over the image, whose alpha it does not change.
    Float4 apply(Float4 const& pixel, int const col, int const y) const noexcept {
        float const s = (*stamp)(col, stamp->height() - 1 - y);
        Float4 const drawn = (Float4(s) + min(pixel, Float4(1.f))) * Float4(0.5f);
        return _mm_blend_ps(drawn, pixel, 0x8);
    }
};

inline void storePixel(Rgb& target, Float4 const& value) noexcept {
    _mm_store_ps(&target.r, value);
}

} // namespace ReadoutDetail

template <typename ColorMap, typename RowFunctor>
void FrameBuffer::executeFunctorWithColorMap(ColorMap const& colorMap, PostProcessing::State const& post,
                                             int const element, int const mapEntry, Flags<GetRegionFlags> const flags,
                                             RowFunctor const& rows) const {
    using namespace ReadoutDetail;
    Rgb const* const beauty = mFilm.pixels(0);
    if (element == -2) {
        rows(DummyColorMap(), AlphaKind{mFilm.alphaSums(), beauty});
        return;
    }
    if (mapEntry == FrameLayout::MAP_SAMPLING_FOCUS) {
        rows(DummyColorMap(), SamplingFocusKind{beauty, getSamplingFocusMultiplier(element)});
        return;
    }
    if (mapEntry == FrameLayout::MAP_RENDER_STAMP) {
        rows(DummyColorMap(), RenderStampKind());
        return;
    }
    if (mapEntry > 0) {
        rows(colorMap, ChannelKind{mFilm.pixels(mapEntry)});
        return;
    }
    // The beauty, read for the beauty itself, a VirtualBeauty element or an element without a
    // channel of its own.
    int const denoisedChannel = layout().denoisedChannel();
    bool const blended = flags.has(GetRegionFlags::DENOISE_BLEND) && hasDenoised() && denoisedChannel > 0;
    Rgb const* const splats = mFilm.splats();
    if (blended) {
        Float4 const blend(mapEntry == FrameLayout::MAP_VIRTUAL_BEAUTY ? getOverrideBlendParameter(element)
                                                                       : post.data.denoiseBlendAmount);
        Rgb const* const denoised = mFilm.pixels(denoisedChannel);
        if (splats) {
            rows(colorMap, BlendSplatKind{&mFilm, beauty, denoised, splats, blend});
        } else {
            rows(colorMap, BlendKind{beauty, denoised, blend});
        }
    } else if (splats) {
        rows(colorMap, SplatKind{&mFilm, beauty, splats});
    } else {
        rows(colorMap, ChannelKind{beauty});
    }
}

} // namespace Tessra

/*
 * Reads a region of one element at reduced resolution into byte pixels, by evaluating single
 * pixels stepX columns and stepY rows apart rather than averaging. The region and the steps are
 * first made valid, then executeFunctorWithColorMap picks the pixel kind and calls the row loop
 * back with it. Each value passes through the look-up table if mapped, then the stamp, then the
 * conversion to bytes.
 */
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/frameBuffer/FrameBufferPixelKinds.h"

#include "base/thread/ParallelFor.h"
#include "base/thread/Scheduler.h"

#include <algorithm>
#include <cstring>

namespace Tessra {

using namespace ReadoutDetail;

namespace {

// Every component limited to [0, 1], times 255, rounded to the nearest integer with ties to even
// (the default rounding of the conversion: 0.5 gives 128).
void storeBytes(RgbBytes& target, Float4 const& value) noexcept {
    // The value must be the first operand of the maximum: with a NaN the instruction returns its
    // second operand, so such a component becomes 0.
    __m128 const limited = _mm_min_ps(_mm_max_ps(value, _mm_setzero_ps()), _mm_set1_ps(1.f));
    __m128i const integers = _mm_cvtps_epi32(_mm_mul_ps(limited, _mm_set1_ps(255.f)));
    // Both packs saturate, which changes nothing here as the integers already lie in 0 to 255; the
    // four lanes end up in the low four bytes, lane 0 first.
    __m128i const bytes = _mm_packus_epi16(_mm_packus_epi32(integers, integers), _mm_setzero_si128());
    std::uint32_t const packed = std::uint32_t(_mm_cvtsi128_si32(bytes));
    std::memcpy(&target, &packed, sizeof(RgbBytes));
}

// Output pixels for a region length at a step: ceil(length / step).
int sampledCount(int const length, int const step) {
    // The length must be at least 1. Length 10 at step 4 gives 9 / 4 + 1 = 3, for the offsets 0, 4
    // and 8.
    return (length - 1) / step + 1;
}

} // namespace

Bitmap<RgbBytes, false> FrameBuffer::getRegionPreview(int const element, int const requestedStepX,
                                                      int const requestedStepY, Flags<GetRegionFlags> const flags,
                                                      Bucket const& requested) const {
    Bucket bucket = requested;
    Pixel const imageSize = getImageSize();
    if (std::int64_t(bucket.end.x - bucket.start.x) * (bucket.end.y - bucket.start.y) == 0) {
        bucket = Bucket(Pixel::ZERO, imageSize);
    }
    int const x0 = std::clamp(bucket.start.x, 0, imageSize.x);
    int const y0 = std::clamp(bucket.start.y, 0, imageSize.y);
    int const x1 = std::clamp(bucket.end.x, 0, imageSize.x);
    int const y1 = std::clamp(bucket.end.y, 0, imageSize.y);
    // Clamping leaves nothing of a region outside the image, and sampledCount needs positive
    // lengths.
    if (!mFilm.allocated() || x1 <= x0 || y1 <= y0) {
        return Bitmap<RgbBytes, false>();
    }
    int const stepX = std::max(requestedStepX, 1);
    int const stepY = std::max(requestedStepY, 1);
    int const outWidth = sampledCount(x1 - x0, stepX);
    int const outHeight = sampledCount(y1 - y0, stepY);
    Bitmap<RgbBytes, false> out(Pixel(outWidth, outHeight));

    // With FLIP_VERTICAL the same rows are read from the last sampled one up.
    bool const flip = flags.has(GetRegionFlags::FLIP_VERTICAL);
    // Rows 0 to 9 at step 4 sample 0, 4 and 8; flipped, reading starts at 0 + 2 * 4 = 8 and goes
    // down to 0.
    int const firstRow = flip ? y0 + (outHeight - 1) * stepY : y0;
    int const rowStep = flip ? -stepY : stepY;
    int const mapEntry = element >= -1 ? layout().channelMapEntry(element) : FrameLayout::MAP_BEAUTY;
    SharedPtr<Bitmap<float, false> const> const stamp = overlaidStamp(flags, mapEntry);
    StampOverlay const overlay{stamp.get(), imageSize.x};
    int const width = imageSize.x;

    auto const rows = [&](auto const& colorMap, auto const& kind) {
        auto const row = [&, colorMap, kind](int const j) {
            int const y = firstRow + j * rowStep;
            RgbBytes* const target = out.data() + std::int64_t(j) * outWidth;
            std::int64_t const rowStart = std::int64_t(y) * width;
            bool const stamped = overlay.coversRow(y);
            auto const rowKind = forRow(kind, y);
            for (int i = 0, x = x0; i < outWidth; ++i, x += stepX) {
                Float4 value = colorMap(rowKind(rowStart + x));
                if (stamped) {
                    int const col = overlay.column(x);
                    if (col >= 0 && col < overlay.stamp->width()) {
                        value = overlay.apply(value, col, y);
                    }
                }
                storeBytes(target[i], value);
            }
        };
        Scheduler* const scheduler = Scheduler::highPriorityInstance();
        if (flags.has(GetRegionFlags::PARALLEL) && scheduler && outHeight >= 2) {
            // Tasks share no output row, and the wait keeps the locals captured by reference alive
            // until the last one ends.
            asyncParallelFor(0, outHeight, 1, TASK_PRIORITY_HIGHEST, *scheduler, row)->wait();
        } else {
            for (int j = 0; j < outHeight; ++j) {
                row(j);
            }
        }
    };

    // Held until the return, since lut points to a table this state owns a share in. A missing or
    // empty table leaves the values unmapped, just limited by storeBytes.
    SharedPtr<PostProcessing::State const> const post = mPostProcessing->current();
    ColorLut const* const lut = post->colorLut.get();
    bool const mapped =
        flags.has(GetRegionFlags::COLOR_MAPPED) && element != -2 && isElementTonemapped(element) && lut && !lut->isEmpty();
    if (mapped) {
        executeFunctorWithColorMap(LutColorMap{*lut}, *post, element, mapEntry, flags, rows);
    } else {
        executeFunctorWithColorMap(DummyColorMap(), *post, element, mapEntry, flags, rows);
    }
    return out;
}

} // namespace Tessra

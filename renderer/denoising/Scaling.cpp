/*
 * Halves images with a small Gaussian and enlarges them again by bilinear interpolation. Halving
 * only sizes the result and leaves the filtering to the separable Gaussian. Enlarging walks the
 * source instead of the target: each source pixel fills its own block of output pixels from itself
 * and its right, lower and diagonal neighbours. The blocks do not overlap, so the tasks, one per
 * source row, write to the shared target without locks.
 */
#include "renderer/denoising/Scaling.h"

#include "base/common/Array.h"
#include "base/thread/ParallelFor.h"
#include "renderer/denoising/GaussianSeparable.h"
#include "renderer/denoising/PixelLanes.h"
#include "renderer/denoising/ProgressSegment.h"
#include "renderer/structs/Rgb.h"

#include <algorithm>
#include <cstdint>

namespace Tessra::Scaling {

namespace {

// The halving kernel's standard deviation, in full-resolution pixels.
constexpr float HALVING_SIGMA = 1.f;

} // namespace

template <typename T, int FACTOR, int POWER>
NlmBitmap<T> gaussian(NlmBitmap<T> const& image, ProgressSegment* const segment) {
    static_assert(FACTOR == 2, "the levels differ by a factor of 2");
    // Integer division drops an odd last column or row from the grid: a 5 x 4 image gives 2 x 2.
    NlmBitmap<T> result(Pixel(image.width() / FACTOR, image.height() / FACTOR));
    GaussianSeparable<T, 3, FACTOR, POWER>(HALVING_SIGMA).getGridImage(image, result, segment->scheduler());
    return result;
}

template <typename T>
NlmBitmap<T> bilinear(NlmBitmap<T> const& image, Pixel const size, ProgressSegment* const segment) {
    using Lanes = Detail::PixelLanes<T>;
    using Value = typename Lanes::Value;

    NlmBitmap<T> result(size);
    if (result.isEmpty()) {
        return result;
    }
    int const sourceWidth = image.width();
    int const sourceHeight = image.height();
    // This exit has to precede the division by the source width below.
    if (image.isEmpty()) {
        result.fill(T());
        return result;
    }
    // The width alone sets the factor for both directions. The lower limit of 1 keeps the
    // fractions finite when the target is narrower than the source.
    int const factor = std::max(1, size.x / sourceWidth);
    // Each source pixel's block is factor x factor output pixels; the last column's (row's) block
    // also takes the target's columns (rows) beyond factor times the source.
    auto const blockEnd = [factor](int const s, int const sourceLength, int const targetLength) {
        return s == sourceLength - 1 ? targetLength : std::min(targetLength, factor * s + factor);
    };
    // The neighbour after s, mirrored about the last pixel; a line of one pixel is its own neighbour.
    auto const next = [](int const s, int const length) {
        // For the last pixel s = length - 1 the mirror gives length - 2, so in a line of 3 pixel 2
        // is paired with pixel 1. For a length of 1 it would give -1, which the max turns into 0.
        return s + 1 < length ? s + 1 : std::max(0, 2 * length - 3 - s);
    };
    // Interpolation positions k / factor for the longest block.
    int const longest = std::max({factor, size.x - factor * (sourceWidth - 1), size.y - factor * (sourceHeight - 1)});
    // One table serves rows and columns, so it must cover the longest block in either direction. A
    // source 3 wide enlarged to 8 has factor 2 and a last block of 4 columns, with fractions 0,
    // 0.5, 1 and 1.5; those above 1 extrapolate.
    Array<float, HeapAllocator, int> fractions(longest);
    for (int k = 0; k < fractions.size(); ++k) {
        fractions[k] = float(k) / float(factor);
    }

    T const* const source = image.data();
    T* const target = result.data();
    int const targetWidth = size.x;
    parallelFor<int>(0, sourceHeight, 1, TASK_PRIORITY_NORMAL, segment->scheduler(), Optional<long long>(),
                     [&](int const sy) {
                         int const rowBegin = factor * sy;
                         int const rowEnd = blockEnd(sy, sourceHeight, size.y);
                         // A target shorter than factor times the source leaves the lower source
                         // rows without output; returning here keeps them from writing past its
                         // end.
                         if (rowBegin >= rowEnd) {
                             return;
                         }
                         T const* const row = source + std::int64_t(sy) * sourceWidth;
                         T const* const nextRow = source + std::int64_t(next(sy, sourceHeight)) * sourceWidth;
                         for (int sx = 0; sx < sourceWidth; ++sx) {
                             int const columnBegin = factor * sx;
                             int const columnEnd = blockEnd(sx, sourceWidth, targetWidth);
                             // Block starts grow with sx, so once one lies outside the target all
                             // later ones do too.
                             if (columnBegin >= columnEnd) {
                                 break;
                             }
                             int const nx = next(sx, sourceWidth);
                             Value const p00 = Lanes::load(row[sx]);
                             Value const p10 = Lanes::load(row[nx]);
                             Value const p01 = Lanes::load(nextRow[sx]);
                             Value const p11 = Lanes::load(nextRow[nx]);
                             Value const dx = p10 - p00;
                             Value const dy = p01 - p00;
                             // The cross term makes the blend meet all four corners. With p00 = 0,
                             // p10 = 2, p01 = 4 and p11 = 10, dx is 2, dy is 4 and dxy is 4, so
                             // the midpoint is 0 + 2 + 1 + 1 = 4, the corners' average.
                             Value const dxy = ((p11 - p10) - p01) + p00;
                             for (int y = rowBegin; y < rowEnd; ++y) {
                                 Value const ty = Value(fractions[y - rowBegin]);
                                 Value const down = p00 + dy * ty;
                                 T* const out = target + std::int64_t(y) * targetWidth;
                                 for (int x = columnBegin; x < columnEnd; ++x) {
                                     Value const tx = Value(fractions[x - columnBegin]);
                                     Lanes::store(out[x], (down + dx * tx) + (dxy * tx) * ty);
                                 }
                             }
                             // The block's first pixel is the source pixel itself, exactly.
                             target[std::int64_t(rowBegin) * targetWidth + columnBegin] = row[sx];
                         }
                     });
    return result;
}

// The template bodies are defined in this source file, so other sources can link only against the
// combinations instantiated here; a new pixel type or power needs its own line.
template NlmBitmap<Rgb> gaussian<Rgb, 2, 1>(NlmBitmap<Rgb> const&, ProgressSegment*);
template NlmBitmap<Rgb> gaussian<Rgb, 2, 2>(NlmBitmap<Rgb> const&, ProgressSegment*);
template NlmBitmap<Float4> gaussian<Float4, 2, 1>(NlmBitmap<Float4> const&, ProgressSegment*);
template NlmBitmap<Float4> gaussian<Float4, 2, 2>(NlmBitmap<Float4> const&, ProgressSegment*);
template NlmBitmap<Rgb> bilinear<Rgb>(NlmBitmap<Rgb> const&, Pixel, ProgressSegment*);

} // namespace Tessra::Scaling

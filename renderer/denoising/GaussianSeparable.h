#pragma once

#include "base/common/Array.h"
#include "base/math/Bitmap.h"
#include "base/math/Pixel.h"
#include "base/thread/ParallelFor.h"
#include "renderer/denoising/PixelLanes.h"
#include "renderer/denoising/ProgressSegment.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Tessra {

namespace Detail {

// The mirror rule of a line of n pixels: reflected about its first and its last pixel without
// repeating them, as often as needed, so that even a line shorter than the kernel stays inside.
inline int mirrorIndex(int t, int const n) noexcept {
    if (n <= 1) {
        return 0;
    }
    int const period = 2 * (n - 1);
    t %= period;
    if (t < 0) {
        t = -t;
    }
    return t > n - 1 ? period - t : t;
}

} // namespace Detail

// A normalised Gaussian of TAPS (odd) taps applied along every row and then every column of an
// image of T (float, Rgb or Float4, all four lanes), with the lines mirrored at their ends. Only the
// positions whose x and y are multiples of STEP are computed. Every weight is applied raised to
// POWER: power 2 turns the filter of values into the filter of their variances, when the values are
// independent. Every output value is summed by one thread in a fixed order (the taps of a row
// first, then those rows down the column, each from zero in increasing offset), so the result does
// not depend on the number of worker threads.
template <typename T, int TAPS, int STEP, int POWER>
class GaussianSeparable {
    static_assert(TAPS % 2 == 1, "the kernel has a centre tap");
    static_assert(STEP >= 1 && (STEP == 1 || TAPS / 2 < STEP), "a coarse grid skips at least the kernel's radius");
    static_assert(POWER == 1 || POWER == 2, "weights are applied as they are or squared");

public:
    static constexpr int RADIUS = TAPS / 2;

    explicit GaussianSeparable(float const sigma) noexcept : sigma(sigma) {
        float const s = 2.f * (sigma * sigma);
        float unnormalised[TAPS];
        float total = 0.f;
        for (int k = 0; k < TAPS; ++k) {
            float const d = float(k - radius);
            unnormalised[k] = std::exp(-(d * d) / s);
            total += unnormalised[k];
        }
        float const inverse = 1.f / total;
        for (int k = 0; k < TAPS; ++k) {
            weights[k] = unnormalised[k] * inverse;
            applied[k] = POWER == 2 ? weights[k] * weights[k] : weights[k];
        }
    }

    float getSigma() const noexcept { return sigma; }
    // The normalised weights, whatever the power.
    float const* getWeights() const noexcept { return weights; }

    // The filtered copy of `image` (a Bitmap<T, false> or an NlmBitmap<T>), of its size, computed on
    // the segment's scheduler (the segment must not be null; its progress is not
    // touched). With STEP above 1 only the grid positions are written; the others hold whatever
    // the new bitmap's memory held. Returns when all rows are done.
    template <typename Image>
    Image getFilteredImage(Image const& image, ProgressSegment* const segment) const {
        int const width = image.width();
        int const height = image.height();
        Image result(Pixel(width, height));
        if (width <= 0 || height <= 0) {
            return result;
        }
        if constexpr (STEP == 1) {
            filterBothPasses(image.data(), result.data(), width, height, segment->scheduler());
        } else {
            T* const target = result.data();
            filterGrid(
                image.data(), Pixel(width, height), gridSize(width, height), segment->scheduler(),
                [&](int const gx, int const gy) -> T& { return target[std::int64_t(gy * STEP) * width + gx * STEP]; });
        }
        return result;
    }

    // The grid values of `image` alone, grid pixel (gx, gy) being the filtered value at (gx * STEP,
    // gy * STEP), into `target`, of at most as many pixels in each direction as the grid has
    // (the image's size divided by STEP and rounded up). Rows run on the scheduler.
    template <typename Image, typename Target>
    void getGridImage(Image const& image, Target& target, Scheduler& scheduler) const {
        static_assert(STEP > 1, "a grid of every pixel is the filtered image itself");
        Pixel const grid = target.size();
        if (grid.x <= 0 || grid.y <= 0) {
            return;
        }
        int const width = grid.x;
        T* const pixels = target.data();
        filterGrid(image.data(), image.size(), grid, scheduler,
                   [&](int const gx, int const gy) -> T& { return pixels[std::int64_t(gy) * width + gx]; });
    }

private:
    using Lanes = Detail::PixelLanes<T>;
    using Value = typename Lanes::Value;

    static Pixel gridSize(int const width, int const height) noexcept {
        return Pixel((width + STEP - 1) / STEP, (height + STEP - 1) / STEP);
    }

    // Every pixel: the rows into the result, then every column of the result through a gathered
    // copy, so that its rows can be read while they are rewritten.
    void filterBothPasses(T const* const source, T* const target, int const width, int const height,
                          Scheduler& scheduler) const {
        parallelFor<int>(0, height, 1, TASK_PRIORITY_NORMAL, scheduler, Optional<long long>(), [&](int const y) {
            std::int64_t const offset = std::int64_t(y) * width;
            filterLine(source + offset, target + offset, width);
        });
        parallelFor<int>(0, width, 1, TASK_PRIORITY_NORMAL, scheduler, Optional<long long>(), [&](int const x) {
            Array<T, HeapAllocator, int> column(2 * height);
            T* const gathered = column.data();
            T* const filtered = gathered + height;
            for (int y = 0; y < height; ++y) {
                gathered[y] = target[std::int64_t(y) * width + x];
            }
            filterLine(gathered, filtered, height);
            for (int y = 0; y < height; ++y) {
                target[std::int64_t(y) * width + x] = filtered[y];
            }
        });
    }

    // q[x] = sum over j of w[j + r] * p[m(x + j)], j ascending; the mirror arithmetic only at the
    // r pixels of each end.
    void filterLine(T const* const line, T* const out, int const n) const noexcept {
        int const directEnd = n - radius;
        int x = 0;
        for (; x < radius && x < n; ++x) {
            Lanes::store(out[x], mirroredTaps(line, x, n));
        }
        for (; x < directEnd; ++x) {
            Lanes::store(out[x], taps(line + (x - radius)));
        }
        for (; x < n; ++x) {
            Lanes::store(out[x], mirroredTaps(line, x, n));
        }
    }

    // The grid values, each at once from the TAPS x TAPS pixels around it: per grid row, the input
    // rows (mirrored) are looked up once; per grid pixel, each row's taps are summed, and then the
    // row sums. A grid row is a task of its own and reads the input only.
    template <typename At>
    void filterGrid(T const* const source, Pixel const size, Pixel const grid, Scheduler& scheduler, At at) const {
        int const width = size.x;
        int const height = size.y;
        // Grid columns whose taps all lie inside the row: [directBegin, directEnd).
        int const directBegin = std::min(grid.x, (radius + STEP - 1) / STEP);
        int const directEnd =
            std::max(directBegin, std::min(grid.x, width - radius > 0 ? (width - radius - 1) / STEP + 1 : 0));
        parallelFor<int>(0, grid.y, 1, TASK_PRIORITY_NORMAL, scheduler, Optional<long long>(), [&](int const gy) {
            int const y = gy * STEP;
            T const* rows[TAPS];
            for (int k = 0; k < TAPS; ++k) {
                rows[k] = source + std::int64_t(Detail::mirrorIndex(y + k - radius, height)) * width;
            }
            int gx = 0;
            for (; gx < directBegin; ++gx) {
                Lanes::store(at(gx, gy), mirroredGridValue(rows, gx * STEP, width));
            }
            for (; gx < directEnd; ++gx) {
                int const first = gx * STEP - radius;
                Value sum = Lanes::zero();
                for (int k = 0; k < TAPS; ++k) {
                    sum = sum + Lanes::scale(taps(rows[k] + first), applied[k]);
                }
                Lanes::store(at(gx, gy), sum);
            }
            for (; gx < grid.x; ++gx) {
                Lanes::store(at(gx, gy), mirroredGridValue(rows, gx * STEP, width));
            }
        });
    }

    Value mirroredGridValue(T const* const* const rows, int const x, int const width) const noexcept {
        Value sum = Lanes::zero();
        for (int k = 0; k < TAPS; ++k) {
            sum = sum + Lanes::scale(mirroredTaps(rows[k], x, width), applied[k]);
        }
        return sum;
    }

    // The taps over TAPS consecutive pixels from `first`.
    Value taps(T const* const first) const noexcept {
        Value sum = Lanes::zero();
        for (int k = 0; k < TAPS; ++k) {
            sum = sum + Lanes::scale(Lanes::load(first[k]), applied[k]);
        }
        return sum;
    }

    Value mirroredTaps(T const* const line, int const x, int const n) const noexcept {
        Value sum = Lanes::zero();
        for (int k = 0; k < TAPS; ++k) {
            sum = sum + Lanes::scale(Lanes::load(line[Detail::mirrorIndex(x + k - radius, n)]), applied[k]);
        }
        return sum;
    }

    float sigma;
    int radius = RADIUS;
    float weights[TAPS];
    // The weights raised to POWER.
    float applied[TAPS];
};

} // namespace Tessra

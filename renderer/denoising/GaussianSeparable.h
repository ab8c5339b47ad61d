#pragma once

#include "base/common/Array.h"
#include "base/math/Bitmap.h"
#include "base/thread/ParallelFor.h"
#include "renderer/denoising/PixelLanes.h"
#include "renderer/denoising/ProgressSegment.h"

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

// A normalised Gaussian of TAPS (odd) taps applied along every row and then every column of a
// bitmap of T (float or Rgb, all four lanes), with the lines mirrored at their ends. Every output
// value is summed by one thread in a fixed order, so the result does not depend on the number of
// worker threads. STEP and POWER are 1: every pixel is computed and the weights are used as they
// are.
template <typename T, int TAPS, int STEP, int POWER>
class GaussianSeparable {
    static_assert(TAPS % 2 == 1, "the kernel has a centre tap");
    static_assert(STEP == 1 && POWER == 1, "only full-resolution filters with plain weights");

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
        }
    }

    float getSigma() const noexcept { return sigma; }
    float const* getWeights() const noexcept { return weights; }

    // The filtered copy of `image`, computed on the scheduler of the segment's session (the segment
    // must not be null; its progress is not touched). Returns when both passes are complete.
    Bitmap<T, false> getFilteredImage(Bitmap<T, false> const& image, ProgressSegment* const segment) const {
        int const width = image.width();
        int const height = image.height();
        Bitmap<T, false> result(Pixel(width, height));
        if (result.pixelCount() == 0) {
            return result;
        }
        Scheduler& scheduler = segment->scheduler();
        T const* const source = image.data();
        T* const target = result.data();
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
        return result;
    }

private:
    using Lanes = Detail::PixelLanes<T>;

    // q[x] = sum over j of w[j + r] * p[m(x + j)], j ascending; the mirror arithmetic only at the
    // r pixels of each end.
    void filterLine(T const* const line, T* const out, int const n) const noexcept {
        int const directEnd = n - radius;
        int x = 0;
        for (; x < radius && x < n; ++x) {
            out[x] = mirrored(line, x, n);
        }
        for (; x < directEnd; ++x) {
            auto sum = Lanes::zero();
            T const* const first = line + (x - radius);
            for (int k = 0; k < TAPS; ++k) {
                sum = sum + Lanes::scale(Lanes::load(first[k]), weights[k]);
            }
            Lanes::store(out[x], sum);
        }
        for (; x < n; ++x) {
            out[x] = mirrored(line, x, n);
        }
    }

    T mirrored(T const* const line, int const x, int const n) const noexcept {
        auto sum = Lanes::zero();
        for (int k = 0; k < TAPS; ++k) {
            sum = sum + Lanes::scale(Lanes::load(line[Detail::mirrorIndex(x + k - radius, n)]), weights[k]);
        }
        T result;
        Lanes::store(result, sum);
        return result;
    }

    float sigma;
    int radius = RADIUS;
    float weights[TAPS];
};

} // namespace Tessra

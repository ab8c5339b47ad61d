#pragma once

#include "base/common/Iterator.h"
#include "base/math/Float4.h"
#include "base/math/Pixel.h"
#include "renderer/denoising/NlmFilter.h"
#include "renderer/denoising/SpatialFilter.h"
#include "renderer/structs/Rgb.h"

#include <algorithm>

namespace Tessra {

template <typename T, int N>
class OutlierRemoval;

// Removes upward outliers from an auxiliary image of the denoiser (a variance image, the risk
// estimates of the filter strengths): a pixel that exceeds a reference of its 3 x 3 neighbourhood,
// ordered by channel mean, by outlierFactor times the neighbourhood's spread plus 0.001 in some
// channel is replaced by that reference, all four lanes. Inside the image the reference is the
// median of the nine pixels and the spread the mean squared distance of the seven lowest from it;
// along the borders only the pixels inside count, the reference is the one above their median and
// the spread is taken over all but the two highest (at least two). A pixel below its reference is
// never replaced, and one with at most one neighbour (in an image one pixel wide or high) is kept.
// Runs in place through filterInPlace or out of place through BatchFilter, footprint 3; the
// kernel only reads the image it is given.
template <>
class OutlierRemoval<Rgb, 3> : public SpatialFilter<OutlierRemoval<Rgb, 3>, Rgb, 3, Rgb> {
public:
    explicit OutlierRemoval(float const outlierFactor) noexcept : outlierFactor(outlierFactor) {}

    Rgb computePixel(Iterator<Rgb const> const& at, Pixel, Pixel const size) const noexcept {
        int const width = size.x;
        Neighbourhood n;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                n.add(at[dy * width + dx]);
            }
        }
        return n.decide(*at, INTERIOR_REFERENCE, INTERIOR_SPREAD_COUNT, outlierFactor);
    }

    Rgb computePixelAtBoundary(Iterator<Rgb const> const& at, Pixel const position, Pixel const size) const noexcept {
        int const width = size.x;
        Neighbourhood n;
        for (int dy = std::max(-1, -position.y); dy <= std::min(1, size.y - 1 - position.y); ++dy) {
            for (int dx = std::max(-1, -position.x); dx <= std::min(1, width - 1 - position.x); ++dx) {
                n.add(at[dy * width + dx]);
            }
        }
        // Two pixels or fewer give no reference apart from the pixel's only neighbour.
        if (n.count <= 2) {
            return *at;
        }
        int const reference = std::min(n.count / 2 + 1, n.count - 1);
        return n.decide(*at, reference, std::max(n.count - 2, 2), outlierFactor);
    }

    // How many spreads above the reference a pixel may lie.
    float outlierFactor;

private:
    // The median of nine, and the count of the lowest pixels that form the spread.
    static constexpr int INTERIOR_REFERENCE = 4;
    static constexpr int INTERIOR_SPREAD_COUNT = 7;
    // Added to every threshold, so that a pixel equal to a flat neighbourhood stays.
    static constexpr float THRESHOLD_FLOOR = 0.001f;

    // The gathered pixels with their channel means.
    struct Neighbourhood {
        void add(Rgb const& pixel) noexcept {
            Float4 const value = Detail::loadRgb(pixel);
            values[count] = value;
            keys[count] = _mm_cvtss_f32(Detail::mean3(value));
            order[count] = count;
            ++count;
        }

        // The pixel, or the reference (the `reference`-th lowest) when the pixel exceeds it by
        // the threshold in some channel.
        Rgb decide(Rgb const& centre, int const reference, int const spreadCount, float const factor) noexcept {
            sortByMean();
            Float4 const m = values[order[reference]];
            Float4 spread = _mm_setzero_ps();
            for (int i = 0; i < spreadCount; ++i) {
                Float4 const difference = values[order[i]] - m;
                spread = spread + difference * difference;
            }
            Float4 const threshold = Float4(factor) * (spread / Float4(float(spreadCount))) + Float4(THRESHOLD_FLOOR);
            Float4 const excess = Detail::loadRgb(centre) - m;
            // Replaced when excess < threshold fails in a colour channel (a not-a-number included).
            if ((_mm_movemask_ps(_mm_cmplt_ps(excess, threshold)) & 0x7) == 0x7) {
                return centre;
            }
            Rgb result;
            _mm_store_ps(&result.r, m);
            return result;
        }

        // Insertion sort of the order by key, ascending. It needs no consistent order: with keys
        // that are not a number every comparison is false and the sort still ends inside.
        void sortByMean() noexcept {
            for (int i = 1; i < count; ++i) {
                int const moving = order[i];
                float const key = keys[moving];
                int j = i;
                for (; j > 0 && key < keys[order[j - 1]]; --j) {
                    order[j] = order[j - 1];
                }
                order[j] = moving;
            }
        }

        Float4 values[9];
        float keys[9];
        int order[9];
        int count = 0;
    };
};

} // namespace Tessra

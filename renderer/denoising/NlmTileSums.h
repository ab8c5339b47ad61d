#pragma once

#include "base/common/Array.h"
#include "base/math/Float4.h"
#include "base/math/Pixel.h"
#include "base/thread/ParallelFor.h"
#include "renderer/denoising/NlmTileSweep.h"
#include "renderer/denoising/ProgressSegment.h"

#include <algorithm>
#include <cstdint>
#include <smmintrin.h>

namespace Tessra::Detail {

// How the filter strengths of a window filter weight a neighbour: strength i's weight is
// e(-colourFactor_i * d_i) and its perturbed weight e(-colourFactor_i * (d_i + delta)), both capped
// by the feature weight e(-D_f * featureFactor_i), where d_i is the mean term over the small patch
// for the first SMALL_STRENGTHS strengths and over the large patch for the others. The factors are
// held as their weightExponent.
template <int STRENGTHS>
struct NlmStrengths {
    Float4 colourExponent[STRENGTHS];
    Float4 featureExponent[STRENGTHS];
    // 1 / (3 S^2), 1 / (3 L^2): from sums over three channels and a patch to mean terms.
    Float4 smallNorm;
    Float4 largeNorm;
    // 0.02 / (3 L^2): the centre term's perturbation by 1% of the pixel, in a mean term.
    Float4 deltaNorm;
};

// The window sums of one tile's pixels for STRENGTHS strengths, offset by offset as a sweep of type
// Sweep delivers them: per strength the colour sums under the weights and under the perturbed
// weights, and the sums of both weights, accumulated in the window's order (rows from the top,
// columns from the left).
template <int STRENGTHS, int SMALL_STRENGTHS, typename Sweep>
class NlmTileSums {
    static constexpr int TILE_WIDTH = Sweep::TILE_WIDTH;
    // A plane of the tile with one cache line more, so that the planes read side by side do not
    // compete for the same cache sets.
    static constexpr int PLANE_STRIDE = Sweep::TILE_WIDTH * Sweep::TILE_HEIGHT + 16;
    // Per strength: three plain colour sums, three perturbed ones, the plain and the perturbed weight sums.
    static constexpr int PLANES = 8;

public:
    explicit NlmTileSums(NlmStrengths<STRENGTHS> const& strengths)
        : mStrengths(strengths), mSums(STRENGTHS * PLANES * PLANE_STRIDE) {
        Float4 const first = strengths.featureExponent[0];
        mOneFeatureFactor = true;
        for (int i = 0; i < STRENGTHS; ++i) {
            mOneFeatureFactor =
                mOneFeatureFactor && _mm_movemask_ps(_mm_cmpeq_ps(strengths.featureExponent[i], first)) == 0xF;
            // Without features the distance is -1.
            mNoFeatureWeight[i] = exp2Approx(strengths.featureExponent[i] * Float4(-1.f));
        }
    }

    void clear() noexcept { std::fill(mSums.data(), mSums.data() + mSums.size(), 0.f); }

    // Adds every tile pixel's neighbour at (dx, dy), for which the sweep has just computed.
    void add(Sweep const& sweep, int const dx, int const dy) noexcept {
        for (int y = 0; y < sweep.height(); ++y) {
            for (int g = 0; g < sweep.groups(); ++g) {
                int const at = y * TILE_WIDTH + 4 * g;
                Float4 const small = SMALL_STRENGTHS > 0 ? sweep.smallSum(y, g) * mStrengths.smallNorm : Float4();
                Float4 const large = sweep.largeSum(y, g) * mStrengths.largeNorm;
                Float4 const delta = sweep.deltaSum(y, g) * mStrengths.deltaNorm;
                Float4 const red = sweep.colour(0, y, g, dx, dy);
                Float4 const green = sweep.colour(1, y, g, dx, dy);
                Float4 const blue = sweep.colour(2, y, g, dx, dy);
                Float4 featureWeight[STRENGTHS];
                if (!sweep.hasFeatures()) {
                    std::copy(mNoFeatureWeight, mNoFeatureWeight + STRENGTHS, featureWeight);
                } else {
                    Float4 const distance = sweep.featureDistance(y, g);
#pragma GCC unroll 4
                    for (int i = 0; i < STRENGTHS; ++i) {
                        featureWeight[i] = i > 0 && mOneFeatureFactor
                                               ? featureWeight[0]
                                               : exp2Approx(mStrengths.featureExponent[i] * distance);
                    }
                }
#pragma GCC unroll 4
                for (int i = 0; i < STRENGTHS; ++i) {
                    Float4 const d = i < SMALL_STRENGTHS ? small : large;
                    Float4 const w = nlmWeight(mStrengths.colourExponent[i], d, featureWeight[i]);
                    Float4 const perturbed = nlmWeight(mStrengths.colourExponent[i], d + delta, featureWeight[i]);
                    float* const sums = mSums.data() + i * PLANES * PLANE_STRIDE + at;
                    accumulate(sums, 0, w * red);
                    accumulate(sums, 1, w * green);
                    accumulate(sums, 2, w * blue);
                    accumulate(sums, 3, perturbed * red);
                    accumulate(sums, 4, perturbed * green);
                    accumulate(sums, 5, perturbed * blue);
                    accumulate(sums, 6, w);
                    accumulate(sums, 7, perturbed);
                }
            }
        }
    }

    // Per tile pixel (x, y) of the tile: write(x, y, colours, derivatives, weightSums), strength by
    // strength the weighted mean (fourth lane 0), the derivative estimate and the weight sum.
    template <typename Write>
    void finish(Sweep const& sweep, Write const& write) const {
        for (int y = 0; y < sweep.height(); ++y) {
            for (int g = 0; g < sweep.groups(); ++g) {
                int const at = y * TILE_WIDTH + 4 * g;
                Float4 centre[3];
                for (int c = 0; c < 3; ++c) {
                    centre[c] = sweep.colour(c, y, g, 0, 0);
                }
                Float4 colours[STRENGTHS][4];
                Float4 derivatives[STRENGTHS][4];
                float weights[STRENGTHS][4];
                for (int i = 0; i < STRENGTHS; ++i) {
                    float const* const sums = mSums.data() + i * PLANES * PLANE_STRIDE + at;
                    Float4 const weight = _mm_load_ps(sums + 6 * PLANE_STRIDE);
                    Float4 const perturbedWeight = _mm_load_ps(sums + 7 * PLANE_STRIDE);
                    Float4 mean[4];
                    Float4 derivative[4];
                    for (int c = 0; c < 3; ++c) {
                        mean[c] = Float4(_mm_load_ps(sums + c * PLANE_STRIDE)) / weight;
                        Float4 const perturbed = Float4(_mm_load_ps(sums + (3 + c) * PLANE_STRIDE)) / perturbedWeight;
                        derivative[c] = perturbationDerivative(perturbed, mean[c], centre[c]);
                    }
                    mean[3] = _mm_setzero_ps();
                    derivative[3] = _mm_setzero_ps();
                    transpose(mean, colours[i]);
                    transpose(derivative, derivatives[i]);
                    _mm_storeu_ps(weights[i], weight);
                }
                for (int lane = 0; lane < 4 && 4 * g + lane < sweep.width(); ++lane) {
                    Float4 laneColours[STRENGTHS];
                    Float4 laneDerivatives[STRENGTHS];
                    float laneWeights[STRENGTHS];
                    for (int i = 0; i < STRENGTHS; ++i) {
                        laneColours[i] = colours[i][lane];
                        laneDerivatives[i] = derivatives[i][lane];
                        laneWeights[i] = weights[i][lane];
                    }
                    write(4 * g + lane, y, laneColours, laneDerivatives, laneWeights);
                }
            }
        }
    }

private:
    static void accumulate(float* const sums, int const plane, Float4 const& value) noexcept {
        float* const at = sums + plane * PLANE_STRIDE;
        _mm_store_ps(at, Float4(_mm_load_ps(at)) + value);
    }

    // From four channel words (lanes: pixels) to four pixel words (lanes: channels).
    static void transpose(Float4 const (&channels)[4], Float4 (&pixels)[4]) noexcept {
        __m128 a = channels[0];
        __m128 b = channels[1];
        __m128 c = channels[2];
        __m128 d = channels[3];
        _MM_TRANSPOSE4_PS(a, b, c, d);
        pixels[0] = a;
        pixels[1] = b;
        pixels[2] = c;
        pixels[3] = d;
    }

    NlmStrengths<STRENGTHS> mStrengths;
    Array<float, HeapAllocator, int> mSums;
    bool mOneFeatureFactor;
    Float4 mNoFeatureWeight[STRENGTHS];
};

// One tile of the inner rows at (x0, top): the pixels isNoisy(x, y) picks go through the window sums
// of the sweep to noisyResult(x, y, colours, derivatives, weightSums), the others to quiet(x, y). A
// tile without a noisy pixel skips the sweep.
template <int STRENGTHS, int SMALL_STRENGTHS, typename Sweep>
void filterTile(Sweep& sweep, NlmTileSums<STRENGTHS, SMALL_STRENGTHS, Sweep>& sums, int const x0, int const top,
                int const tileWidth, int const tileHeight, auto const& isNoisy, auto const& noisyResult,
                auto const& quiet) {
    bool noisy[Sweep::TILE_HEIGHT][Sweep::TILE_WIDTH];
    bool anyNoisy = false;
    for (int y = 0; y < tileHeight; ++y) {
        for (int x = 0; x < tileWidth; ++x) {
            noisy[y][x] = isNoisy(x0 + x, top + y);
            anyNoisy = anyNoisy || noisy[y][x];
        }
    }
    if (anyNoisy) {
        sweep.load(x0, top, tileWidth, tileHeight);
        sums.clear();
        for (int dy = -Sweep::WINDOW_RADIUS; dy <= Sweep::WINDOW_RADIUS; ++dy) {
            for (int dx = -Sweep::WINDOW_RADIUS; dx <= Sweep::WINDOW_RADIUS; ++dx) {
                sweep.compute(dx, dy);
                sums.add(sweep, dx, dy);
            }
        }
        sums.finish(sweep, [&](int const x, int const y, Float4 const* colours, Float4 const* derivatives,
                               float const* weightSums) {
            if (noisy[y][x]) {
                noisyResult(x0 + x, top + y, colours, derivatives, weightSums);
            }
        });
    }
    for (int y = 0; y < tileHeight; ++y) {
        for (int x = 0; x < tileWidth; ++x) {
            if (!noisy[y][x]) {
                quiet(x0 + x, top + y);
            }
        }
    }
}

// Runs the window filter `filter` (the kernel of an Rgb guide, `filter.image`) over its image into
// `out`, in tasks on the segment's scheduler. A pixel within the band along the borders (the sweep's
// margin) is the filter's computePixelAtBoundary, each row of the band along the top and the bottom
// being a task of its own (those pixels cost several times an inner one); the inner rows go in blocks
// of Sweep::TILE_HEIGHT rows, tile by tile through a sweep and strength sums of the task's own:
// pixels that the filter finds quiet are its computePixel, which returns them at once, and
// write(p, colours, derivatives, weightSums) takes the others. The tasks do not depend on the worker
// count, so neither do the results. Every row counts once for the progress; after a cancellation the
// tasks that start compute nothing. False when the frame was cancelled.
template <int STRENGTHS, int SMALL_STRENGTHS, typename Sweep, typename Filter, typename Out, typename Write>
bool filterWindowRows(Filter& filter, NlmStrengths<STRENGTHS> const& strengths, Out* const out,
                      ProgressSegment* const segment, Write const& write) {
    constexpr int BAND = Sweep::MARGIN;
    Pixel const size = filter.size;
    NlmGuideView const guide{filter.image,    filter.variance,    size, filter.alpha, filter.epsilon,
                             filter.features, filter.featureScale};
    auto const index = [&](int const x, int const y) { return std::int64_t(y) * size.x + x; };
    auto const boundary = [&](int const x, int const y) {
        std::int64_t const p = index(x, y);
        out[p] = filter.computePixelAtBoundary(Iterator<Rgb const>(filter.image + p), Pixel(x, y), size);
    };
    auto const isNoisy = [&](int const x, int const y) { return filter.isPixelNoisy(int(index(x, y))); };
    auto const quiet = [&](int const x, int const y) {
        std::int64_t const p = index(x, y);
        out[p] = filter.computePixel(Iterator<Rgb const>(filter.image + p), Pixel(x, y), size);
    };
    auto const noisyResult = [&](int const x, int const y, Float4 const* colours, Float4 const* derivatives,
                                 float const* weightSums) { write(index(x, y), colours, derivatives, weightSums); };
    constexpr int BLOCK = Sweep::TILE_HEIGHT;
    int const width = size.x;
    int const height = size.y;
    bool const hasInner = width > 2 * BAND && height > 2 * BAND;
    int const bandRows = hasInner ? 2 * BAND : std::max(height, 0);
    int const innerBlocks = hasInner ? (height - 2 * BAND + BLOCK - 1) / BLOCK : 0;
    auto const bandRow = [&](int const y) {
        segment->onRow(height);
        if (segment->isCancelled()) {
            return;
        }
        for (int x = 0; x < width; ++x) {
            boundary(x, y);
        }
    };
    auto const innerBlock = [&](int const top, int const bottom) {
        for (int y = top; y < bottom; ++y) {
            segment->onRow(height);
        }
        if (segment->isCancelled()) {
            return;
        }
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < BAND; ++x) {
                boundary(x, y);
                boundary(width - 1 - x, y);
            }
        }
        Sweep sweep(guide);
        NlmTileSums<STRENGTHS, SMALL_STRENGTHS, Sweep> sums(strengths);
        int const tileHeight = bottom - top;
        for (int x0 = BAND; x0 < width - BAND; x0 += Sweep::TILE_WIDTH) {
            if (segment->isCancelled()) {
                return;
            }
            int const tileWidth = std::min(Sweep::TILE_WIDTH, width - BAND - x0);
            filterTile(sweep, sums, x0, top, tileWidth, tileHeight, isNoisy, noisyResult, quiet);
        }
    };
    parallelFor<int>(0, bandRows + innerBlocks, 1, TASK_PRIORITY_NORMAL, segment->scheduler(), Optional<long long>(),
                     [&](int const task) {
                         if (task < bandRows) {
                             bandRow(!hasInner || task < BAND ? task : height - 2 * BAND + task);
                         } else {
                             int const top = BAND + (task - bandRows) * BLOCK;
                             innerBlock(top, std::min(height - BAND, top + BLOCK));
                         }
                     });
    segment->finish();
    return !segment->isCancelled();
}

} // namespace Tessra::Detail

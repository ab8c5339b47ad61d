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
// for the first SMALL_STRENGTHS strengths and over the large patch for the others.
template <int STRENGTHS>
struct NlmStrengths {
    Float4 colourFactor[STRENGTHS];
    Float4 featureFactor[STRENGTHS];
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
    static constexpr int TILE_PLANE = Sweep::TILE_WIDTH * Sweep::TILE_HEIGHT;
    // Per strength: three plain colour sums, three perturbed ones, the plain and the perturbed weight sums.
    static constexpr int PLANES = 8;

public:
    explicit NlmTileSums(NlmStrengths<STRENGTHS> const& strengths)
        : mStrengths(strengths), mSums(STRENGTHS * PLANES * TILE_PLANE) {
        Float4 const first = strengths.featureFactor[0];
        mOneFeatureFactor = true;
        for (int i = 0; i < STRENGTHS; ++i) {
            mOneFeatureFactor = mOneFeatureFactor && _mm_movemask_ps(_mm_cmpeq_ps(strengths.featureFactor[i], first)) == 0xF;
            // Without features the distance is -1.
            mNoFeatureWeight[i] = exp2Approx(-(Float4(-1.f) * strengths.featureFactor[i]) * Float4(log2e));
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
                    for (int i = 0; i < STRENGTHS; ++i) {
                        featureWeight[i] = i > 0 && mOneFeatureFactor
                                               ? featureWeight[0]
                                               : exp2Approx(-(distance * mStrengths.featureFactor[i]) * Float4(log2e));
                    }
                }
                for (int i = 0; i < STRENGTHS; ++i) {
                    Float4 const d = i < SMALL_STRENGTHS ? small : large;
                    Float4 const w = nlmWeight(mStrengths.colourFactor[i], d, featureWeight[i]);
                    Float4 const perturbed = nlmWeight(mStrengths.colourFactor[i], d + delta, featureWeight[i]);
                    float* const sums = mSums.data() + i * PLANES * TILE_PLANE + at;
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
                    float const* const sums = mSums.data() + i * PLANES * TILE_PLANE + at;
                    Float4 const weight = _mm_load_ps(sums + 6 * TILE_PLANE);
                    Float4 const perturbedWeight = _mm_load_ps(sums + 7 * TILE_PLANE);
                    Float4 mean[4];
                    Float4 derivative[4];
                    for (int c = 0; c < 3; ++c) {
                        mean[c] = _mm_load_ps(sums + c * TILE_PLANE) / weight;
                        Float4 const perturbed = _mm_load_ps(sums + (3 + c) * TILE_PLANE) / perturbedWeight;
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
        float* const at = sums + plane * TILE_PLANE;
        _mm_store_ps(at, _mm_load_ps(at) + value);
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

// Runs a window filter of band width BAND over an image of `size`, in blocks of Sweep::TILE_HEIGHT
// rows, each a task on the segment's scheduler: boundary(x, y) computes a pixel within BAND of the
// border; the rest goes tile by tile through a sweep and strength sums of the task's own, with
// quiet(x, y) for the pixels that isNoisy(x, y) says need no filtering and
// write(x, y, colours, derivatives, weightSums) for the others. The blocks do not depend on the
// worker count, so neither do the results. Every row counts once for the progress; after a
// cancellation the blocks that start compute nothing. False when the session was cancelled.
template <int BAND, int STRENGTHS, int SMALL_STRENGTHS, typename Sweep, typename Boundary, typename IsNoisy,
          typename Quiet, typename Write>
bool filterWindowRows(NlmGuideView const& guide, NlmStrengths<STRENGTHS> const& strengths, ProgressSegment* segment,
                      Boundary const& boundary, IsNoisy const& isNoisy, Quiet const& quiet, Write const& write) {
    constexpr int BLOCK = Sweep::TILE_HEIGHT;
    int const width = guide.size.x;
    int const height = guide.size.y;
    int const blocks = (height + BLOCK - 1) / BLOCK;
    parallelFor<int>(0, blocks, 1, TASK_PRIORITY_NORMAL, segment->scheduler(), Optional<long long>(), [&](int const block) {
        int const top = block * BLOCK;
        int const bottom = std::min(height, top + BLOCK);
        for (int y = top; y < bottom; ++y) {
            segment->onRow(height);
        }
        if (segment->isCancelled()) {
            return;
        }
        for (int y = top; y < bottom; ++y) {
            if (y < BAND || y >= height - BAND || width <= 2 * BAND) {
                for (int x = 0; x < width; ++x) {
                    boundary(x, y);
                }
            } else {
                for (int x = 0; x < BAND; ++x) {
                    boundary(x, y);
                    boundary(width - 1 - x, y);
                }
            }
        }
        int const tileTop = std::max(top, BAND);
        int const tileBottom = std::min(bottom, height - BAND);
        if (tileTop >= tileBottom || width <= 2 * BAND) {
            return;
        }
        Sweep sweep(guide);
        NlmTileSums<STRENGTHS, SMALL_STRENGTHS, Sweep> sums(strengths);
        int const tileHeight = tileBottom - tileTop;
        for (int x0 = BAND; x0 < width - BAND; x0 += Sweep::TILE_WIDTH) {
            if (segment->isCancelled()) {
                return;
            }
            int const tileWidth = std::min(Sweep::TILE_WIDTH, width - BAND - x0);
            bool noisy[Sweep::TILE_HEIGHT][Sweep::TILE_WIDTH];
            bool anyNoisy = false;
            for (int y = 0; y < tileHeight; ++y) {
                for (int x = 0; x < tileWidth; ++x) {
                    noisy[y][x] = isNoisy(x0 + x, tileTop + y);
                    anyNoisy = anyNoisy || noisy[y][x];
                }
            }
            if (anyNoisy) {
                sweep.load(x0, tileTop, tileWidth, tileHeight);
                sums.clear();
                for (int dy = -Sweep::WINDOW_RADIUS; dy <= Sweep::WINDOW_RADIUS; ++dy) {
                    for (int dx = -Sweep::WINDOW_RADIUS; dx <= Sweep::WINDOW_RADIUS; ++dx) {
                        sweep.compute(dx, dy);
                        sums.add(sweep, dx, dy);
                    }
                }
            }
            auto const writeFiltered = [&](int const x, int const y, Float4 const* colours, Float4 const* derivatives,
                                           float const* weightSums) {
                if (noisy[y][x]) {
                    write(x0 + x, tileTop + y, colours, derivatives, weightSums);
                }
            };
            if (anyNoisy) {
                sums.finish(sweep, writeFiltered);
            }
            for (int y = 0; y < tileHeight; ++y) {
                for (int x = 0; x < tileWidth; ++x) {
                    if (!noisy[y][x]) {
                        quiet(x0 + x, tileTop + y);
                    }
                }
            }
        }
    });
    segment->finish();
    return !segment->isCancelled();
}

} // namespace Tessra::Detail

#pragma once

#include "renderer/structs/Rgb.h"

// The row kernels of merging a frame-buffer dump (FrameBuffer::mergeExr): the checks that keep a
// dump's values within what a frame can hold, and the merges themselves. Every value of a dump
// meets one rule: a file pixel adds a sample of its weight when the weight is positive and finite
// and each of the sample's values is finite (otherwise that pixel of that channel adds nothing);
// a sample that would carry a value outside its channel's range refuses the whole dump.
namespace Tessra::ExrMergeRows {

// The first check that a row fails; PASSED when the row can merge.
enum class RowCheck {
    PASSED,
    // A file pixel's weight is above 2^32 samples.
    WEIGHT,
    // A mean times its weight would come within 2^20 of the largest float.
    SUMS,
    // The beauty's alpha lies outside 0 to 1.
    ALPHA,
    // A splat sum would come within 2^20 of the largest float.
    SPLATS,
    // A channel whose samples are squares has a negative mean.
    NEGATIVE,
};

// A channel's file values in one row: the three means and, for the beauty only, the alpha. The
// alpha belongs to the beauty's samples: it merges exactly where they merge, so that the alpha
// sums always go with the beauty's weights.
struct ChannelRow {
    float const* red;
    float const* green;
    float const* blue;
    // Null for every channel but the beauty.
    float const* alpha;
};

// Whether a file weight adds samples: positive and finite.
bool mergeable(float weight) noexcept;

// Checks the samples of one row against the channel's pixels (and, with the alpha, the alpha sums);
// `ofSquares`: the channel's samples are squares, so no mean of them is below 0.
RowCheck checkChannelRow(Rgb const* pixels, float const* alphaSums, float const* weights, ChannelRow const& file,
                         int count, bool ofSquares) noexcept;

// The sum of the weights of the row's pixels that merge.
double mergedWeight(float const* weights, ChannelRow const& file, int count) noexcept;

// Merges the samples of one row into a channel's pixels, each as one sample of the file's weight
// with the file's means; the beauty's row adds weight * alpha to the alpha sums. Into a pixel
// without weight the file's means and weight are stored as they are, so that a dump merged into an
// empty frame buffer dumps again bit for bit.
void mergeChannelRow(Rgb* pixels, float* alphaSums, float const* weights, ChannelRow const& file, int count) noexcept;

// Checks and merges one row of splats (three lanes, `fileSplats[lane][i]`): each finite splat adds
// to the plane, whatever the weight.
RowCheck checkSplatRow(Rgb const* splats, float const* const* fileSplats, int count) noexcept;
void mergeSplatRow(Rgb* splats, float const* const* fileSplats, int count) noexcept;
// Whether a row of splats holds a finite value, which mergeSplatRow adds.
bool anyFinite(float const* const* fileSplats, int count) noexcept;

} // namespace Tessra::ExrMergeRows

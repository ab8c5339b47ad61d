#pragma once

#include "base/math/Float4.h"
#include "renderer/denoising/NlmBitmap.h"
#include "renderer/structs/Rgb.h"

namespace Tessra {

class Scheduler;

// Replaces every lane v of every pixel (all four) by max(0, v)^(1/2.2), the power taken in double
// precision. Rows run in parallel on the scheduler.
void applyDisplayGamma(NlmBitmap<Rgb>& image, Scheduler& scheduler);

// The variance of every pixel's mean from the mean of its samples, the mean of their squares and
// their count n: 0 below 2 samples, else max(0, square - mean^2) / (n - 1) per lane, with the
// fourth lane 0. `variance` has room for the pixels of `mean`; all inputs have one size. Rows run
// in parallel on the scheduler.
void computeMeanVariance(NlmBitmap<Rgb> const& mean, NlmBitmap<Rgb> const& meanSqr, NlmBitmap<float> const& samples,
                         Rgb* variance, Scheduler& scheduler);

// A variance of exactly 0 in a colour lane says nothing about the noise there: such lanes take the
// mean of the three, and a variance 0 in all of them 1e-6 in each. The fourth lane becomes 0.
Float4 fillMissingVariance(Float4 const& variance) noexcept;

} // namespace Tessra

#pragma once

#include "bench/tools/RgbImage.h"

#include <vector>

namespace Tessra::Bench {

// Added to the reference's square in the relative error, so that black and nearly black pixels,
// whose relative noise is unbounded, do not outweigh the image: an error of 0.1 in a pixel of value
// 0 counts like a relative error of 1. The radiance cache's error-by-time benchmark uses the same.
constexpr double RELATIVE_EPSILON = 0.01;

// The relative mean squared error of an image against a reference of the same size: the mean over
// pixels and channels of (x - r)^2 / (r^2 + RELATIVE_EPSILON). Throws std::invalid_argument when
// the sizes differ.
double relativeMse(RgbImage const& image, RgbImage const& reference);

// The mean of independent renders of one scene, each of as many samples, and the relative MSE of
// the mean's own noise against the truth, estimated from their spread: the mean over pixels and
// channels of s^2 / (K (m^2 + RELATIVE_EPSILON)), where s^2 is the unbiased variance of the K
// values and m their mean.
struct ImageMean {
    RgbImage mean;
    double ownRelativeMse = 0.;
};

// Throws std::invalid_argument for fewer than two images or images of different sizes.
ImageMean meanOf(std::vector<RgbImage> const& images);

} // namespace Tessra::Bench

#pragma once

#include "tests/support/ExrImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Tessra::Testing {

// Both images estimate the same image, so their difference d holds only noise: the scene cancels.
// Its mean over the image stays within MEAN_TOLERANCE of the local image's mean; a block of BLOCK
// x BLOCK pixels stays within STANDARD_ERRORS of its noise. A block's mean of d is the mean of its
// SUB x SUB sub-blocks' means, whose noise is independent from one sub-block to another (a path's
// splats, a merging radius or the pixel filter spread over neighbouring pixels mostly within
// one), so its standard error is the spread of the sub-block means over the square root of their
// count (63 degrees of freedom). Over the 48 blocks and colours of a 64 x 64 image, 5 standard
// errors leave a chance of about 2e-4 that honest noise fails the test; a band of rows weighed 5 %
// wrong moves its blocks by 7 or more standard errors, an image as bright as a slave's paths over
// the master's by hundreds.
inline constexpr double MEAN_TOLERANCE = 0.03;
inline constexpr int BLOCK = 16;
inline constexpr int SUB = 2;
inline constexpr double STANDARD_ERRORS = 5;

// The mean of the three colour planes over the image.
inline double imageMean(ExrImage const& image) {
    double sum = 0.;
    for (char const* const channel : {"R", "G", "B"}) {
        for (float const value : image.planes.at(channel)) {
            sum += value;
        }
    }
    return sum / (3. * double(image.width()) * double(image.height()));
}

// The images are of one size, a multiple of BLOCK on both sides; `distributed` is held to `local`.
inline void expectSameImageWithinNoise(ExrImage const& distributed, ExrImage const& local) {
    ASSERT_EQ(distributed.width(), local.width());
    ASSERT_EQ(distributed.height(), local.height());
    ASSERT_EQ(local.width() % BLOCK, 0);
    ASSERT_EQ(local.height() % BLOCK, 0);
    double const localMean = imageMean(local);
    EXPECT_NEAR(imageMean(distributed), localMean, MEAN_TOLERANCE * localMean) << "the whole image's mean";
    for (char const* const channel : {"R", "G", "B"}) {
        for (int y0 = 0; y0 < local.height(); y0 += BLOCK) {
            for (int x0 = 0; x0 < local.width(); x0 += BLOCK) {
                std::vector<double> means;
                for (int sy = y0; sy < y0 + BLOCK; sy += SUB) {
                    for (int sx = x0; sx < x0 + BLOCK; sx += SUB) {
                        double sum = 0.;
                        for (int y = sy; y < sy + SUB; ++y) {
                            for (int x = sx; x < sx + SUB; ++x) {
                                sum += double(distributed.value(channel, x, y)) - double(local.value(channel, x, y));
                            }
                        }
                        means.push_back(sum / (SUB * SUB));
                    }
                }
                double mean = 0.;
                for (double const m : means) {
                    mean += m / double(means.size());
                }
                double variance = 0.;
                for (double const m : means) {
                    variance += (m - mean) * (m - mean) / double(means.size() - 1);
                }
                double const standardError = std::sqrt(variance / double(means.size()));
                EXPECT_LE(std::abs(mean), STANDARD_ERRORS * standardError)
                    << channel << " block at " << x0 << ", " << y0 << ": a difference of " << mean;
            }
        }
    }
}

} // namespace Tessra::Testing

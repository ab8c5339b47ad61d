/*
 * Computes the relative error between two images and the mean of several renders with an estimate
 * of its remaining noise. Both results use the same normalisation by the squared reference value,
 * with the mean standing in as the reference for the noise, so the two figures can be subtracted.
 * Sums run in double precision over the interleaved values, channel by channel.
 */
#include "bench/tools/RelativeError.h"

#include <stdexcept>
#include <string>

namespace Tessra::Bench {

namespace {

void requireSameSize(RgbImage const& a, RgbImage const& b) {
    if (a.width != b.width || a.height != b.height) {
        throw std::invalid_argument("images of " + std::to_string(a.width) + "x" + std::to_string(a.height) +
                                    " and " + std::to_string(b.width) + "x" + std::to_string(b.height) +
                                    " pixels");
    }
}

// A difference of 0.1 against a reference of 1 gives 0.01 / 1.01, about 0.0099.
double relativeSquare(double const difference, double const reference) {
    return difference * difference / (reference * reference + RELATIVE_EPSILON);
}

} // namespace

double relativeMse(RgbImage const& image, RgbImage const& reference) {
    requireSameSize(image, reference);
    // An empty image would otherwise divide zero by zero.
    if (reference.values.empty()) {
        return 0.;
    }
    double sum = 0.;
    for (std::size_t i = 0; i < reference.values.size(); ++i) {
        sum += relativeSquare(double(image.values[i]) - double(reference.values[i]), reference.values[i]);
    }
    return sum / double(reference.values.size());
}

ImageMean meanOf(std::vector<RgbImage> const& images) {
    // The variance below divides by the count less one, which is zero for a single image.
    if (images.size() < 2) {
        throw std::invalid_argument("the noise of a mean needs at least two images");
    }
    for (RgbImage const& image : images) {
        requireSameSize(image, images.front());
    }
    double const count = double(images.size());
    ImageMean result;
    // The copy supplies the dimensions and the array size; its values are overwritten in the loop.
    result.mean = images.front();
    std::size_t const values = result.mean.values.size();
    double noise = 0.;
    for (std::size_t i = 0; i < values; ++i) {
        // Step 1: the mean of the value over the images.
        double sum = 0.;
        for (RgbImage const& image : images) {
            sum += image.values[i];
        }
        double const mean = sum / count;
        // Step 2: the unbiased variance of one image's value; the mean's is that over the count.
        double squares = 0.;
        for (RgbImage const& image : images) {
            squares += (image.values[i] - mean) * (image.values[i] - mean);
        }
        // For two images with values 1 and 3 the mean is 2, the squares sum to 2 and the variance
        // is 2 / 1 / 2 = 1, which adds 1 / 4.01, about 0.249, to the noise.
        double const meanVariance = squares / (count - 1.) / count;
        noise += meanVariance / (mean * mean + RELATIVE_EPSILON);
        result.mean.values[i] = float(mean);
    }
    result.ownRelativeMse = values == 0 ? 0. : noise / double(values);
    return result;
}

} // namespace Tessra::Bench

#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace Tessra::Bench {

// The relative RMS error of an image against a reference of as many pixels: the root of the
// summed squared differences over the reference's summed squares.
inline double relativeRmsError(std::vector<double> const& image, std::vector<double> const& reference) {
    double squared = 0.;
    double norm = 0.;
    for (std::size_t i = 0; i < image.size(); ++i) {
        squared += (image[i] - reference[i]) * (image[i] - reference[i]);
        norm += reference[i] * reference[i];
    }
    return std::sqrt(squared / norm);
}

} // namespace Tessra::Bench

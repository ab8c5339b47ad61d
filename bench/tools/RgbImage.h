#pragma once

#include <cstddef>
#include <vector>

namespace Tessra::Bench {

// A linear RGB image: red, green and blue of every pixel, row by row from the top.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<float> values;

    std::size_t pixelCount() const { return std::size_t(width) * std::size_t(height); }
};

} // namespace Tessra::Bench

#pragma once

#include "bench/tools/RgbImage.h"

#include <optional>
#include <string>

namespace Tessra::Bench {

// An RGB image read from an EXR file with the relative MSE of its own noise, which an averaged
// reference carries in its header.
struct ExrRgb {
    RgbImage image;
    std::optional<double> ownRelativeMse;
};

// The R, G and B channels of the file's data window as floats. Throws std::runtime_error naming
// the file when it cannot be read, lacks one of the channels or holds a value that is not finite.
ExrRgb readExrRgb(std::string const& path);

// Writes the image as float R, G and B channels, with its own noise in the header when given.
// Throws std::runtime_error naming the file when it cannot be written.
void writeExrRgb(std::string const& path, ExrRgb const& file);

} // namespace Tessra::Bench

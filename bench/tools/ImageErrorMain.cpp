/*
 * Command-line front end over the EXR reader and the error measures, with two modes chosen by the
 * arguments. Comparing reads two files and prints their relative error; averaging reads several
 * renders, writes their mean with its noise in the header, and prints that noise. A reference made
 * by the second mode thus brings its noise figure to later comparisons. Failures arrive in main as
 * exceptions and end with status 1, wrong arguments with status 2.
 */
#include "bench/tools/ExrRgb.h"
#include "bench/tools/RelativeError.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

// Measures a render's error against a reference, or makes the reference from independent renders.
// scripts/error-curve.sh runs it; the figures are printed on one line of "name value" pairs.

using namespace Tessra::Bench;

namespace {

constexpr char const* USAGE =
    "Usage: TessraImageError <image.exr> <reference.exr>\n"
    "         prints \"relMSE <e>\" of the image against the reference and, when the reference\n"
    "         carries its own noise, \"reference_relMSE <n>\" (e less n estimates the image's own error)\n"
    "       TessraImageError --mean <out.exr> <render.exr> <render.exr> [...]\n"
    "         writes the mean of independent renders of as many samples each, with its own noise,\n"
    "         and prints \"reference_relMSE <n> images <count>\"\n"
    "The relative MSE is the mean over pixels and channels of (x - r)^2 / (r^2 + 0.01).\n";

int compare(std::string const& imagePath, std::string const& referencePath) {
    ExrRgb const image = readExrRgb(imagePath);
    ExrRgb const reference = readExrRgb(referencePath);
    std::printf("relMSE %.6e", relativeMse(image.image, reference.image));
    if (reference.ownRelativeMse) {
        std::printf(" reference_relMSE %.6e", *reference.ownRelativeMse);
    }
    std::printf("\n");
    return 0;
}

int average(std::string const& outPath, std::vector<std::string> const& renderPaths) {
    std::vector<RgbImage> renders;
    renders.reserve(renderPaths.size());
    for (std::string const& path : renderPaths) {
        // Just the pixels are kept: a noise figure in a render's own header plays no part in the
        // mean.
        renders.push_back(readExrRgb(path).image);
    }
    ImageMean mean = meanOf(renders);
    // The pixels are moved out of the mean here, but the noise is a plain double and can still be
    // printed below.
    writeExrRgb(outPath, ExrRgb{std::move(mean.mean), mean.ownRelativeMse});
    std::printf("reference_relMSE %.6e images %zu\n", mean.ownRelativeMse, renders.size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> const arguments(argv + 1, argv + argc);
    try {
        // Four arguments are the option, the output and two renders, the fewest that meanOf
        // accepts.
        if (arguments.size() >= 4 && arguments[0] == "--mean") {
            return average(arguments[1], std::vector<std::string>(arguments.begin() + 2, arguments.end()));
        }
        // rfind from position 0 tests for a prefix, so "--mean out.exr" without renders falls
        // through to the usage text instead of being compared as two files.
        if (arguments.size() == 2 && arguments[0].rfind("--", 0) != 0) {
            return compare(arguments[0], arguments[1]);
        }
    } catch (std::exception const& error) {
        std::fprintf(stderr, "TessraImageError: %s\n", error.what());
        return 1;
    }
    std::fputs(USAGE, stderr);
    return 2;
}

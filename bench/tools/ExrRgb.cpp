/*
 * Moves RGB images between EXR files and the interleaved float array of RgbImage. Reading and
 * writing share one slice layout, which lets OpenEXR work directly on that array without a copy
 * per channel. The noise figure of an averaged reference travels beside the pixels as an optional
 * header attribute. OpenEXR's exceptions are caught in the two public functions and thrown again
 * with the path in front.
 */
#include "bench/tools/ExrRgb.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfDoubleAttribute.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <stdexcept>

namespace Tessra::Bench {

namespace {

// The header attribute that holds an averaged reference's own relative MSE.
constexpr char const* OWN_RELATIVE_MSE = "tessraOwnRelativeMse";
// The index of a name here is also the offset of its float within a pixel, so the order must match
// RgbImage.
constexpr char const* CHANNELS[3] = {"R", "G", "B"};

// A slice that puts channel `channel` of the data window into the interleaved values. OpenEXR
// addresses slices in file coordinates, so the base is moved back by the window's origin.
Imf::Slice interleavedSlice(float const* values, Imath::Box2i const& window, int const channel) {
    std::size_t const pixelBytes = 3 * sizeof(float);
    std::size_t const rowBytes = pixelBytes * std::size_t(window.max.x - window.min.x + 1);
    std::intptr_t const origin = std::intptr_t(window.min.y) * std::intptr_t(rowBytes) +
                                 std::intptr_t(window.min.x) * std::intptr_t(pixelBytes);
    // The shift is done on signed integers because a window's origin may be negative. For a window
    // 100 pixels wide starting at (10, 5), a row takes 1200 bytes and the base moves back by 5 *
    // 1200 + 10 * 12 = 6120 bytes, so file pixel (10, 5) lands on the first value.
    std::intptr_t const base = reinterpret_cast<std::intptr_t>(values + channel) - origin;
    return Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(base), pixelBytes, rowBytes);
}

[[noreturn]] void fail(std::string const& path, std::string const& reason) {
    throw std::runtime_error(path + ": " + reason);
}

// Reads the file into `result`; returns the name of a missing channel, or nothing when all were
// read. OpenEXR's own errors are thrown.
char const* readChannels(std::string const& path, ExrRgb& result) {
    Imf::InputFile file(path.c_str(), 1);
    Imf::Header const& header = file.header();
    // Checked before reading because OpenEXR fills a slice whose channel is absent with a constant
    // instead of failing.
    for (char const* const name : CHANNELS) {
        if (header.channels().findChannel(name) == nullptr) {
            return name;
        }
    }
    Imath::Box2i const window = header.dataWindow();
    RgbImage& image = result.image;
    image.width = window.max.x - window.min.x + 1;
    image.height = window.max.y - window.min.y + 1;
    // The slices keep raw pointers into this vector, so it gets its final size before they are
    // made.
    image.values.resize(3 * image.pixelCount());
    Imf::FrameBuffer slices;
    for (int c = 0; c < 3; ++c) {
        slices.insert(CHANNELS[c], interleavedSlice(image.values.data(), window, c));
    }
    file.setFrameBuffer(slices);
    file.readPixels(window.min.y, window.max.y);
    // The lookup gives null when the attribute is absent or of another type; the optional then
    // stays empty.
    if (auto const* const own = header.findTypedAttribute<Imf::DoubleAttribute>(OWN_RELATIVE_MSE)) {
        result.ownRelativeMse = own->value();
    }
    return nullptr;
}

} // namespace

ExrRgb readExrRgb(std::string const& path) {
    ExrRgb result;
    char const* missing = nullptr;
    try {
        missing = readChannels(path, result);
    } catch (std::exception const& error) {
        fail(path, error.what());
    }
    // Raised outside the try block, since a throw from fail inside it would be caught and given
    // the path a second time.
    if (missing != nullptr) {
        fail(path, std::string("no channel ") + missing);
    }
    for (float const value : result.image.values) {
        if (!std::isfinite(value)) {
            fail(path, "a value that is not finite");
        }
    }
    return result;
}

void writeExrRgb(std::string const& path, ExrRgb const& file) {
    RgbImage const& image = file.image;
    try {
        Imf::Header header(image.width, image.height);
        Imf::FrameBuffer slices;
        for (int c = 0; c < 3; ++c) {
            header.channels().insert(CHANNELS[c], Imf::Channel(Imf::FLOAT));
            slices.insert(CHANNELS[c], interleavedSlice(image.values.data(), header.dataWindow(), c));
        }
        if (file.ownRelativeMse) {
            header.insert(OWN_RELATIVE_MSE, Imf::DoubleAttribute(*file.ownRelativeMse));
        }
        // The constructor writes the header to the file, so the channels and the noise attribute
        // must be inserted before it.
        Imf::OutputFile output(path.c_str(), header, 1);
        output.setFrameBuffer(slices);
        output.writePixels(image.height);
    } catch (std::exception const& error) {
        fail(path, error.what());
    }
}

} // namespace Tessra::Bench

/*
 * Turns a bitmap into a float EXR file, and tells beforehand whether OpenEXR can lay out an image
 * of a given size. The pixels are first gathered into four planes, linearised and premultiplied;
 * then the output stream is opened and OpenEXR reads the planes through slices. The writer and the
 * size check build their header with the same function, so the check measures the layout that is
 * written. The stream's failure is looked at only after OpenEXR's file object is destroyed,
 * because closing it also writes.
 */
#include "base/image/ExrWriter.h"

#include "base/common/Array.h"
#include "base/common/Exception.h"
#include "base/image/ExrBlockLimit.h"
#include "base/image/ExrOutputAdaptor.h"
#include "base/image/ExrThreads.h"
#include "base/io/FileOutputStream.h"
#include "base/io/FilePath.h"
#include "base/io/OutputFile.h"

#include <OpenEXR/Iex.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace Tessra::Detail {

namespace {

constexpr float DISPLAY_GAMMA = 2.2f;
constexpr float ALPHA_EPSILON = 1e-6f;
constexpr char const* CHANNEL_NAMES[] = {"R", "G", "B", "A"};

// The header of an image of `size`: the four float channels, ZIP compressed (the header's default).
Imf::Header headerOf(Pixel const& size) {
    Imf::Header header(size.x, size.y);
    for (char const* name : CHANNEL_NAMES) {
        header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    }
    return header;
}

// The power is taken of the magnitude and the sign put back, since pow gives NaN for a negative
// base and a fractional exponent: -0.5 becomes about -0.218.
float linearize(float const value) {
    float const magnitude = float(std::pow(double(std::fabs(value)), double(DISPLAY_GAMMA)));
    return value >= 0.0f ? magnitude : -magnitude;
}

} // namespace

void saveExr(Io::OutputFile file, Abstract::BitmapIterator& bitmap, bool const linear) {
    Pixel const size = bitmap.getSize();
    std::int64_t const width = std::max(size.x, 0);
    std::int64_t const height = std::max(size.y, 0);

    // Four planes stored column by column: pixel (x, y) at x * height + y.
    using Plane = Array<float, HeapAllocator, std::int64_t>;
    Plane planes[4] = {Plane(width * height), Plane(width * height), Plane(width * height), Plane(width * height)};
    for (std::int64_t x = 0; x < width; ++x) {
        for (std::int64_t y = 0; y < height; ++y) {
            float alpha = 0.0f;
            Float4 const color = bitmap.getPixel(Pixel(int(x), int(y)), alpha);
            float rgb[3] = {color[0], color[1], color[2]};
            for (float& component : rgb) {
                if (!linear) {
                    component = linearize(component);
                }
                // Multiplying comes after linearising, as the gamma belongs to the unmultiplied
                // colour. At an alpha near 0 the colour is kept whole; the EXR reader leaves such
                // pixels undivided in turn.
                if (alpha > ALPHA_EPSILON) {
                    component *= alpha;
                }
            }
            std::int64_t const index = x * height + y;
            planes[0][index] = rgb[0];
            planes[1][index] = rgb[1];
            planes[2][index] = rgb[2];
            planes[3][index] = alpha;
        }
    }

    // The name is taken before `file` is moved into the stream; the error messages need it later.
    FilePath const path = file.shown();
    Io::FileOutputStream stream(std::move(file));
    ExrOutputAdaptor adaptor(stream, path);
    try {
        Imf::Header const header = headerOf(size);
        Imf::FrameBuffer frameBuffer;
        for (int channel = 0; channel < 4; ++channel) {
            // A step in x spans a whole column and a step in y one float: at height 3, pixel (2,
            // 1) is float 2 * 3 + 1 = 7 of its plane.
            frameBuffer.insert(CHANNEL_NAMES[channel],
                               Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(planes[channel].data()),
                                          sizeof(float) * std::size_t(height), sizeof(float)));
        }
        Imf::OutputFile output(adaptor, header, exrThreadCount());
        output.setFrameBuffer(frameBuffer);
        output.writePixels(size.y);
    } catch (Iex::BaseExc const& error) {
        // The stream's own failure names the system's cause; any other is the encoder's.
        if (!adaptor.failure()) {
            throw Exception(Exception::fileAccess(path).getMessage() + String(": ") + String::fromUtf8(error.what()));
        }
    }
    if (adaptor.failure()) {
        throw *adaptor.failure();
    }
    // Buffered bytes that don't reach the file fail here, not in the stream's destructor.
    stream.flush();
    stream.close();
}

Optional<String> exrSizeRefusal(Pixel const& size) {
    if (size.x <= 0 || size.y <= 0) {
        return NULL_OPTIONAL;
    }
    return exrBlockRefusal(headerOf(size));
}

} // namespace Tessra::Detail

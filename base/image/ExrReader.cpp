/*
 * Decodes an OpenEXR file from a seekable stream into the image's own float pixels. The file's
 * channels choose the pixel format, the data window gives the size, and OpenEXR then fills the
 * buffer in place through one slice per channel. The order matters: the descriptor must be
 * complete before the allocation, and the allocation done before the slices point into it.
 * Afterwards colour is divided by alpha and the rows are flipped. OpenEXR's errors leave as the
 * program's own Exception.
 */
#include "base/common/Exception.h"
#include "base/image/ExrThreads.h"
#include "base/image/Image.h"
#include "base/io/Stream.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/Iex.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace Tessra {

namespace {

// OpenEXR's view of the caller's stream. A short read or a failing seek is an OpenEXR error, so
// that a truncated file never decodes bytes that were not read.
class SeekableBinaryInputStreamAdaptor final : public Imf::IStream {
public:
    explicit SeekableBinaryInputStreamAdaptor(Io::SeekableBinaryInputStream& stream) : Imf::IStream(""), mStream(stream) {}

    bool read(char c[], int const n) override {
        std::int64_t arrived = 0;
        try {
            arrived = mStream.read(c, n);
        } catch (Exception const& error) {
            throw Iex::InputExc(error.what());
        }
        if (arrived != n) {
            throw Iex::InputExc("Unexpected end of file.");
        }
        return true;
    }

    std::uint64_t tellg() override {
        try {
            return std::uint64_t(mStream.tellg());
        } catch (Exception const& error) {
            throw Iex::InputExc(error.what());
        }
    }

    void seekg(std::uint64_t const position) override {
        // The stream takes a signed offset; a position above 2^63 - 1 would turn negative in the
        // cast below.
        if (position > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
            throw Iex::InputExc("Seek position out of range.");
        }
        try {
            mStream.seekg(std::int64_t(position), Io::SeekOrigin::Begin);
        } catch (Exception const& error) {
            throw Iex::InputExc(error.what());
        }
    }

private:
    Io::SeekableBinaryInputStream& mStream;
};

constexpr char const* RGBA_NAMES[] = {"R", "G", "B", "A"};
constexpr float ALPHA_EPSILON = 1e-6f;

} // namespace

void Image::loadOpenExr(Io::SeekableBinaryInputStream& stream) {
    try {
        SeekableBinaryInputStreamAdaptor adaptor(stream);
        Imf::InputFile file(adaptor, Detail::exrThreadCount());
        Imf::Header const& header = file.header();
        Imf::ChannelList const& channels = header.channels();

        // The channels to read, in the order they take in a pixel.
        char const* names[4] = {};
        int channelCount = 0;
        bool hasAlpha = false;
        // With R, G and B present, channels other than A get no slice and are skipped by OpenEXR.
        if (channels.findChannel("R") && channels.findChannel("G") && channels.findChannel("B")) {
            hasAlpha = channels.findChannel("A") != nullptr;
            channelCount = hasAlpha ? 4 : 3;
            std::copy(RGBA_NAMES, RGBA_NAMES + channelCount, names);
            mDescriptor.pixelFormat = hasAlpha ? PixelFormat::RGBA_FLOAT : PixelFormat::RGB_FLOAT;
        } else if (channels.begin() != channels.end() && ++channels.begin() == channels.end()) {
            // A lone channel is read as grey whatever its name. The pointer refers into the
            // channel list held by `file`, so it stays valid until the pixels are read.
            names[0] = channels.begin().name();
            channelCount = 1;
            mDescriptor.pixelFormat = PixelFormat::MONO_FLOAT;
        } else {
            throw Exception("Unsupported EXR channel set.");
        }

        Imath::Box2i const dataWindow = header.dataWindow();
        // Both ends of the window are inclusive, hence the + 1. The sum is made in 64 bits because
        // it can outgrow 32: from -2147483648 to 2147483647 there are 4294967296 columns, which
        // the check below refuses.
        std::int64_t const width = std::int64_t(dataWindow.max.x) - dataWindow.min.x + 1;
        std::int64_t const height = std::int64_t(dataWindow.max.y) - dataWindow.min.y + 1;
        bool const emptyWindow = width <= 0 || height <= 0;
        if (width > std::numeric_limits<std::int32_t>::max() || height > std::numeric_limits<std::int32_t>::max()) {
            throw Exception("Invalid image resolution " + String(std::to_string(width).c_str()) + " x " +
                            String(std::to_string(height).c_str()) + ".");
        }
        // An empty window becomes one zeroed pixel, so the image still has a buffer; nothing is
        // decoded for it.
        mDescriptor.width = emptyWindow ? 1 : std::int32_t(width);
        mDescriptor.height = emptyWindow ? 1 : std::int32_t(height);
        mDescriptor.gamma = 1.0f;
        allocatePixels();
        if (emptyWindow) {
            std::memset(mData.data(), 0, std::size_t(mData.size()));
            return;
        }

        // Pixel (x, y) of the data window lands at (x - min.x, y - min.y) of the buffer, whatever
        // the window's origin; OpenEXR fills the rows by their y, whatever order they are stored in.
        std::size_t const bytesPerPixel = std::size_t(mDescriptor.pixelFormatNumberOfBytes());
        Imf::FrameBuffer frameBuffer;
        for (int channel = 0; channel < channelCount; ++channel) {
            // The channels interleave: each starts one float after the previous one, and the
            // strides step over whole pixels and rows. With four channels, G begins at byte 4 and
            // its next sample is at byte 20. Samples stored as half floats are widened by OpenEXR,
            // as the slice asks for FLOAT.
            frameBuffer.insert(names[channel],
                               Imf::Slice::Make(Imf::FLOAT, mData.data() + channel * sizeof(float), dataWindow,
                                                bytesPerPixel, bytesPerPixel * std::size_t(width)));
        }
        file.setFrameBuffer(frameBuffer);
        file.readPixels(dataWindow.min.y, dataWindow.max.y);
    } catch (Iex::BaseExc const& error) {
        throw Exception("Failed to load EXR (" + String(error.what()) + ").");
    }

    if (mDescriptor.pixelFormat == PixelFormat::RGBA_FLOAT) {
        auto* const pixels = reinterpret_cast<PixelRgba<float>*>(mData.data());
        std::int64_t const pixelCount = std::int64_t(mDescriptor.width) * mDescriptor.height;
        for (std::int64_t i = 0; i < pixelCount; ++i) {
            PixelRgba<float>& pixel = pixels[i];
            // EXR colour is premultiplied, so (0.25, 0.5, 0) with alpha 0.5 becomes (0.5, 1, 0).
            // Where alpha is nearly 0 the colour stays as stored, since the division would blow it
            // up or give NaN.
            if (pixel.a > ALPHA_EPSILON) {
                pixel.r /= pixel.a;
                pixel.g /= pixel.a;
                pixel.b /= pixel.a;
            }
        }
    }
    // OpenEXR's first row is the top one.
    invertVertical();
}

} // namespace Tessra

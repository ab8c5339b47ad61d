#include "base/image/ExrWriter.h"

#include "base/common/Array.h"
#include "base/common/Exception.h"
#include "base/common/ScopeGuard.h"
#include "base/image/ExrOutputAdaptor.h"
#include "base/image/ExrThreads.h"
#include "base/io/FileOutputStream.h"
#include "base/io/FilePath.h"
#include "base/string/ToStr.h"

#include <OpenEXR/Iex.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/openexr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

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

// The largest block the file's 32-bit block size and the encoder's block buffer keep.
constexpr std::uint64_t LARGEST_BLOCK = std::uint64_t(std::numeric_limits<std::int32_t>::max());

// The core library's writer is given a sink that keeps nothing: only its measure of a block is read.
std::int64_t discard(exr_const_context_t, void*, void const*, std::uint64_t const size, std::uint64_t,
                     exr_stream_error_func_ptr_t) {
    return std::int64_t(size);
}

// The bytes of one block of lines of a file with `header`, and the lines it holds, as OpenEXR's core
// library lays the file out; empty when it does not take the header (the writer then says why).
struct Block {
    std::uint64_t bytes = 0;
    int lines = 0;
};

Optional<Block> blockOf(Imf::Header const& header) {
    exr_context_initializer_t initializer = EXR_DEFAULT_CONTEXT_INITIALIZER;
    initializer.write_fn = discard;
    initializer.flags = EXR_CONTEXT_FLAG_SILENT_HEADER_PARSE;
    exr_context_t context = nullptr;
    if (exr_start_write(&context, "image", EXR_WRITE_FILE_DIRECTLY, &initializer) != EXR_ERR_SUCCESS) {
        return NULL_OPTIONAL;
    }
    ScopeGuard const finish([&context] { exr_finish(&context); });
    // Both libraries number compressions and pixel types as the file does.
    Imath::Box2i const window = header.dataWindow();
    int part = 0;
    bool described = exr_add_part(context, "image", EXR_STORAGE_SCANLINE, &part) == EXR_ERR_SUCCESS &&
                     exr_initialize_required_attr_simple(context, part, window.max.x - window.min.x + 1,
                                                         window.max.y - window.min.y + 1,
                                                         exr_compression_t(header.compression())) == EXR_ERR_SUCCESS;
    for (auto channel = header.channels().begin(); described && channel != header.channels().end(); ++channel) {
        described = exr_add_channel(context, part, channel.name(), exr_pixel_type_t(channel.channel().type),
                                    EXR_PERCEPTUALLY_LINEAR, channel.channel().xSampling,
                                    channel.channel().ySampling) == EXR_ERR_SUCCESS;
    }
    // The block's measure is known once the header is written.
    Block block;
    std::int32_t lines = 0;
    if (!described || exr_write_header(context) != EXR_ERR_SUCCESS ||
        exr_get_scanlines_per_chunk(context, part, &lines) != EXR_ERR_SUCCESS ||
        exr_get_chunk_unpacked_size(context, part, &block.bytes) != EXR_ERR_SUCCESS || lines <= 0) {
        return NULL_OPTIONAL;
    }
    block.lines = lines;
    return block;
}

float linearize(float const value) {
    float const magnitude = float(std::pow(double(std::fabs(value)), double(DISPLAY_GAMMA)));
    return value >= 0.0f ? magnitude : -magnitude;
}

} // namespace

void saveExr(FilePath const& path, Abstract::BitmapIterator& bitmap, bool const linear) {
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

    Io::FileOutputStream file(path);
    ExrOutputAdaptor adaptor(file, path);
    try {
        Imf::Header const header = headerOf(size);
        Imf::FrameBuffer frameBuffer;
        for (int channel = 0; channel < 4; ++channel) {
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
    file.flush();
    file.close();
}

Optional<String> exrSizeRefusal(Pixel const& size) {
    if (size.x <= 0 || size.y <= 0) {
        return NULL_OPTIONAL;
    }
    Optional<Block> const block = blockOf(headerOf(size));
    if (!block) {
        return NULL_OPTIONAL;
    }
    // An image lower than a block is written in one block of its own lines.
    std::uint64_t const lines = std::uint64_t(std::min(block->lines, size.y));
    std::uint64_t const bytes = block->bytes / std::uint64_t(block->lines) * lines;
    if (bytes <= LARGEST_BLOCK) {
        return NULL_OPTIONAL;
    }
    return String("an EXR block of ") + toStr(block->lines) + String(" lines holds no more than ") +
           toStr(std::int64_t(LARGEST_BLOCK)) + String(" bytes; this image's are ") + toStr(std::int64_t(bytes)) +
           String(" (") + toStr(size.x) + String(" x ") + toStr(size.y) + String(" pixels)");
}

} // namespace Tessra::Detail

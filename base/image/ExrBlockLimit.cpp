#include "base/image/ExrBlockLimit.h"

#include "base/common/ScopeGuard.h"
#include "base/string/ToStr.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/openexr.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Tessra::Detail {

namespace {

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

Optional<Block> blockOf(Imf::Header const& header, Imath::V2i const& size) {
    exr_context_initializer_t initializer = EXR_DEFAULT_CONTEXT_INITIALIZER;
    initializer.write_fn = discard;
    initializer.flags = EXR_CONTEXT_FLAG_SILENT_HEADER_PARSE;
    exr_context_t context = nullptr;
    if (exr_start_write(&context, "image", EXR_WRITE_FILE_DIRECTLY, &initializer) != EXR_ERR_SUCCESS) {
        return NULL_OPTIONAL;
    }
    ScopeGuard const finish([&context] { exr_finish(&context); });
    // Both libraries number compressions and pixel types as the file does.
    int part = 0;
    bool described = exr_add_part(context, "image", EXR_STORAGE_SCANLINE, &part) == EXR_ERR_SUCCESS &&
                     exr_initialize_required_attr_simple(context, part, size.x, size.y,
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

} // namespace

Optional<String> exrBlockRefusal(Imf::Header const& header) {
    Imath::Box2i const window = header.dataWindow();
    Imath::V2i const size(window.max.x - window.min.x + 1, window.max.y - window.min.y + 1);
    if (size.x <= 0 || size.y <= 0) {
        return NULL_OPTIONAL;
    }
    Optional<Block> const block = blockOf(header, size);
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

/*
 * Encodes pixels into complete image files in memory, appending byte by byte to one vector. The
 * BMP and ICO encoders write their sizes and offsets before the pixel data, so those formulas must
 * agree with what putBgrRows appends afterwards. The PNG encoder compresses first and lets
 * putChunk measure the result. BMP and ICO numbers are little-endian, PNG numbers big-endian,
 * hence the separate put functions.
 */
#include "ImageFiles.h"

#include <zlib.h>

namespace WindowImages {
namespace {

constexpr int BMP_FILE_HEADER_BYTES = 14;
constexpr int BMP_INFO_HEADER_BYTES = 40;
// The 6-byte header and a single 16-byte entry; encodeIco also uses the sum as the offset of the
// image data.
constexpr int ICO_DIRECTORY_BYTES = 6 + 16;
// 72 dots per inch.
constexpr std::uint32_t PIXELS_PER_METRE = 2835;

// Low byte first; bits above the sixteenth are dropped.
void put16(Bytes& out, std::uint32_t const value) {
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void put32(Bytes& out, std::uint32_t const value) {
    put16(out, value & 0xFFFFu);
    put16(out, value >> 16);
}

void put32BigEndian(Bytes& out, std::uint32_t const value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(std::uint8_t(value >> shift));
    }
}

// A PNG chunk: length, type, data and the CRC over type and data.
void putChunk(Bytes& out, char const* const type, Bytes const& data) {
    put32BigEndian(out, std::uint32_t(data.size()));
    // An index, not a pointer, because the inserts below may reallocate the vector.
    std::size_t const typeStart = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong const crc = crc32(crc32(0L, Z_NULL, 0), &out[typeStart], uInt(out.size() - typeStart));
    put32BigEndian(out, std::uint32_t(crc));
}

// Rounds the row up to a multiple of 4 bytes: 11 pixels take 33 bytes and become 36.
std::uint32_t bgrRowBytes(int const width) {
    return (std::uint32_t(width) * 3u + 3u) & ~3u;
}

// The BITMAPINFOHEADER of a 24-bit image `height` rows high (an icon counts its mask rows too).
void putInfoHeader(Bytes& out, PixelImage const& image, int const height, std::uint32_t const dataBytes) {
    put32(out, BMP_INFO_HEADER_BYTES);
    put32(out, std::uint32_t(image.width));
    // A positive height declares the rows bottom-up, matching putBgrRows.
    put32(out, std::uint32_t(height));
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);
    put32(out, dataBytes);
    put32(out, PIXELS_PER_METRE);
    put32(out, PIXELS_PER_METRE);
    put32(out, 0);
    put32(out, 0);
}

// The rows bottom-up, blue, green, red per pixel, each padded to 4 bytes.
void putBgrRows(Bytes& out, PixelImage const& image) {
    std::uint32_t const rowBytes = bgrRowBytes(image.width);
    for (int y = image.height - 1; y >= 0; --y) {
        std::size_t const rowStart = out.size();
        for (int x = 0; x < image.width; ++x) {
            std::uint8_t const* const p = &image.pixels[std::size_t((y * image.width + x) * image.channels)];
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
        }
        // Padding counts from the row's own start, since the 54 header bytes of a BMP are not a
        // multiple of 4.
        out.resize(rowStart + rowBytes, 0);
    }
}

} // namespace

Bytes encodePng(PixelImage const& image) {
    static constexpr std::uint8_t SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes out(SIGNATURE, SIGNATURE + sizeof(SIGNATURE));

    Bytes header;
    put32BigEndian(header, std::uint32_t(image.width));
    put32BigEndian(header, std::uint32_t(image.height));
    header.push_back(8);
    header.push_back(image.channels == 4 ? 6 : 2);
    // Compression, filter and interlace methods, all zero: deflate, the standard filters, no
    // interlacing.
    header.insert(header.end(), {0, 0, 0});
    putChunk(out, "IHDR", header);

    // Every scanline with filter type 0 (none) in front.
    std::size_t const rowBytes = std::size_t(image.width * image.channels);
    Bytes raw;
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), image.pixels.begin() + std::ptrdiff_t(y * rowBytes),
                   image.pixels.begin() + std::ptrdiff_t((y + 1) * rowBytes));
    }
    // Holds the buffer's capacity going into compress2 and the real length coming out, so the
    // buffer is cut to it afterwards.
    uLongf compressedSize = compressBound(uLong(raw.size()));
    Bytes compressed(compressedSize);
    if (compress2(compressed.data(), &compressedSize, raw.data(), uLong(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
        return {};
    }
    compressed.resize(compressedSize);
    putChunk(out, "IDAT", compressed);
    putChunk(out, "IEND", {});
    return out;
}

Bytes encodeBmp(PixelImage const& image) {
    // An 11 by 9 image has 36 * 9 = 324 data bytes, so its file is 54 + 324 = 378 bytes long.
    std::uint32_t const dataBytes = bgrRowBytes(image.width) * std::uint32_t(image.height);
    std::uint32_t const offset = BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES;
    Bytes out = {'B', 'M'};
    put32(out, offset + dataBytes);
    put32(out, 0);
    put32(out, offset);
    putInfoHeader(out, image, image.height, dataBytes);
    putBgrRows(out, image);
    return out;
}

Bytes encodeIco(PixelImage const& image) {
    // The AND mask: one bit per pixel, rows padded to 32 bits; all clear, every pixel opaque.
    std::uint32_t const maskRowBytes = ((std::uint32_t(image.width) + 31u) / 32u) * 4u;
    // For 15 by 15 pixels: (48 + 4) * 15 = 780. The directory entry then gives 40 + 780 = 820
    // bytes, and the file has 842.
    std::uint32_t const dataBytes = (bgrRowBytes(image.width) + maskRowBytes) * std::uint32_t(image.height);
    Bytes out;
    put16(out, 0);
    put16(out, 1);
    put16(out, 1);
    out.push_back(std::uint8_t(image.width));
    out.push_back(std::uint8_t(image.height));
    out.push_back(0);
    out.push_back(0);
    put16(out, 1);
    put16(out, 24);
    put32(out, BMP_INFO_HEADER_BYTES + dataBytes);
    put32(out, ICO_DIRECTORY_BYTES);
    // The image and its mask count as one bitmap of twice the height.
    putInfoHeader(out, image, 2 * image.height, dataBytes);
    putBgrRows(out, image);
    // Appends the mask as zeros; its length must equal the share counted in dataBytes.
    out.resize(out.size() + std::size_t(maskRowBytes) * std::size_t(image.height), 0);
    return out;
}

} // namespace WindowImages

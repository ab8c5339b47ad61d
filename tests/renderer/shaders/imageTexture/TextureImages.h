#pragma once

// Test pictures for textures, made on the spot: uncompressed TGA (8-bit grey, RGB, RGBA) and
// flat Radiance pictures (RGBE), as bytes, streams or files.

#include "base/image/ImageFormat.h"
#include "base/io/MemoryInputStream.h"
#include "renderer/shaders/imageTexture/ImageTexture.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace Tessra::Testing {

using Bytes = std::vector<std::uint8_t>;

// An uncompressed TGA of width x height pixels, rows bottom first as the texture keeps them.
// `channels` bytes per pixel in the order grey, or red green blue (alpha).
inline Bytes tgaBytes(int width, int height, int channels, Bytes const& pixels) {
    Bytes bytes(18, 0);
    bytes[2] = channels == 1 ? 3 : 2;
    bytes[12] = std::uint8_t(width & 0xff);
    bytes[13] = std::uint8_t(width >> 8);
    bytes[14] = std::uint8_t(height & 0xff);
    bytes[15] = std::uint8_t(height >> 8);
    bytes[16] = std::uint8_t(channels * 8);
    for (std::size_t i = 0; i < pixels.size(); i += std::size_t(channels)) {
        if (channels >= 3) {
            // TGA stores blue, green, red.
            bytes.push_back(pixels[i + 2]);
            bytes.push_back(pixels[i + 1]);
            bytes.push_back(pixels[i]);
            if (channels == 4) {
                bytes.push_back(pixels[i + 3]);
            }
        } else {
            bytes.push_back(pixels[i]);
        }
    }
    return bytes;
}

// A grey TGA whose pixel (x, y) is value(x, y).
template <typename F>
Bytes greyTga(int width, int height, F const& value) {
    Bytes pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels.push_back(std::uint8_t(value(x, y)));
        }
    }
    return tgaBytes(width, height, 1, pixels);
}

// A flat (not run-length encoded) Radiance picture of one row of RGBE pixels.
inline Bytes hdrRow(std::vector<std::array<std::uint8_t, 4>> const& pixels) {
    std::string const header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X " + std::to_string(pixels.size()) + "\n";
    Bytes bytes(header.begin(), header.end());
    for (auto const& pixel : pixels) {
        bytes.insert(bytes.end(), pixel.begin(), pixel.end());
    }
    return bytes;
}

inline ImageTexture textureFrom(Bytes const& bytes, ImageFormat format) {
    Io::MemoryInputStream stream(bytes.data(), std::int64_t(bytes.size()));
    return ImageTexture(stream, format);
}

inline void writeBytes(std::string const& path, Bytes const& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<char const*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::string utf8(String const& text) {
    return String::toNative(text).cStr();
}

// Pixel (x, y) of a texture level in an 8-bit format, channel c.
inline int levelByte(ImageTexture const& texture, int level, int x, int y, int c = 0) {
    ImageTexture::MipMap const& mipMap = texture.level(level);
    int const bytesPerPixel = texture.descriptor().pixelFormatNumberOfBytes();
    return mipMap.data[(std::int64_t(y) * mipMap.resolution.x + x) * bytesPerPixel + c];
}

} // namespace Tessra::Testing

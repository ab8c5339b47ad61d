#pragma once

// Complete image files of 8-bit pixels, as the window images are stored: PNG (RGB or RGBA),
// uncompressed 24-bit Windows BMP and single-image 24-bit Windows ICO.

#include <cstdint>
#include <vector>

namespace WindowImages {

using Bytes = std::vector<std::uint8_t>;

// Pixels of `channels` bytes each (3: red, green, blue; 4: and alpha), rows from the top.
struct PixelImage {
    int width = 0;
    int height = 0;
    int channels = 3;
    Bytes pixels;

    PixelImage(int const width, int const height, int const channels)
        : width(width), height(height), channels(channels), pixels(std::size_t(width * height * channels)) {}

    std::uint8_t* at(int const x, int const y) { return &pixels[std::size_t((y * width + x) * channels)]; }
    void set(int const x, int const y, int const r, int const g, int const b) {
        std::uint8_t* const p = at(x, y);
        p[0] = std::uint8_t(r);
        p[1] = std::uint8_t(g);
        p[2] = std::uint8_t(b);
    }
};

// A PNG of bit depth 8: colour type 2 for 3 channels, 6 for 4. Empty when compression fails.
Bytes encodePng(PixelImage const& image);

// A bottom-up BMP with the 54-byte header; rows padded to 4 bytes. `image` has 3 channels.
Bytes encodeBmp(PixelImage const& image);

// An ICO holding one 24-bit image with an all-opaque mask; `image` has 3 channels and is at most
// 255 pixels on a side.
Bytes encodeIco(PixelImage const& image);

} // namespace WindowImages

#pragma once

#include "base/math/Bitmap.h"
#include "base/math/Pixel.h"
#include "base/string/String.h"
#include "renderer/structs/Rgb.h"

namespace Tessra {

// One accumulation channel of the frame buffer. Each pixel is one 16-byte word: lanes 0 to 2 the
// weighted running means of the linear red, green and blue samples, lane 3 their summed weight.
struct FbChannel {
    // The element index of the channel's element; BEAUTY_ELEMENT_INDEX for the beauty channel.
    int elementIndex = 0;
    String name;
    Bitmap<Rgb, false> pixels;
    // Every sample of the channel is a square, so no mean of it is negative.
    bool ofSquares = false;

    static constexpr int BEAUTY_ELEMENT_INDEX = -666;

    // Sets the element index and the name; a new size also clears every pixel to 0, while the
    // same size keeps the pixels. Storage is reallocated only when the pixel count changes.
    void init(Pixel size, String const& newName, int newElementIndex);
};

} // namespace Tessra

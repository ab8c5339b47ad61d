#pragma once

#include "base/math/Bitmap.h"
#include "renderer/structs/Rgb.h"

namespace Tessra {

// One accumulation channel of a film. Each pixel is one 16-byte word: lanes 0 to 2 the weighted
// running means of the linear red, green and blue samples, lane 3 their summed weight.
struct FbChannel {
    // The element whose entry of accumulate's values the channel takes; BEAUTY_ELEMENT_INDEX for
    // the beauty channel, which takes the sample's colour.
    int elementIndex = 0;
    Bitmap<Rgb, false> pixels;

    static constexpr int BEAUTY_ELEMENT_INDEX = -666;
};

} // namespace Tessra

#pragma once

#include "base/common/Array.h"
#include "base/common/SharedPtr.h"
#include "base/math/Bitmap.h"
#include "renderer/frameBuffer/FrameLayout.h"
#include "renderer/structs/Bucket.h"
#include "renderer/structs/Rgb.h"

#include <cstdint>

namespace Tessra {

// A window of a frame's accumulation as it stood at one moment, while no worker added to it: what
// a dump writes. Every bitmap holds the window's pixels row by row from its first image row.
struct FilmWindow {
    // The layout of the film it was copied from: the image size, the channels' names.
    SharedPtr<FrameLayout const> layout;
    // In image pixels.
    Bucket window;
    // Per channel its pixels as stored: the means in lanes 0 to 2, the summed weight in lane 3.
    Array<Bitmap<Rgb, false>, HeapAllocator, int> channels;
    // Per pixel its alpha: the alpha sum over the beauty's weight (Film::coverage).
    Bitmap<float, false> alpha;
    // Without splatting: empty. Otherwise the splats of every row and the light paths they come
    // from: the most paths a row of the window counts. Rows that count fewer are scaled up to it,
    // so that each row gives the image it gave; rows that all count the same are as stored.
    Bitmap<Rgb, false> splats;
    std::int64_t paths = 0;
};

} // namespace Tessra

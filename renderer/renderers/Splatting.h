#pragma once

#include "base/math/Pixel.h"
#include "base/math/Vector2.h"
#include "renderer/frameBuffer/Film.h"
#include "renderer/structs/Bucket.h"
#include "renderer/structs/Rgb.h"

#include <cmath>
#include <cstdint>
#include <vector>

// Light-to-camera connections into the frame buffer's splatting plane, from any number of workers
// at once.
namespace Tessra::Splatting {

// The pixel of an image position: the position floored, so that -0.4 lies left of pixel 0. False
// when that pixel is outside `region` (which must lie inside the plane) or the position is not
// finite (a point the camera cannot see).
inline bool pixelAt(Vector2 const& position, Bucket const& region, Pixel& pixel) noexcept {
    float const x = std::floor(position.x);
    float const y = std::floor(position.y);
    // Comparing as floats first keeps infinities and NaN away from the integer conversion.
    if (!(x >= float(region.start.x) && x < float(region.end.x) && y >= float(region.start.y) &&
          y < float(region.end.y))) {
        return false;
    }
    pixel = Pixel(int(x), int(y));
    return true;
}

// A splat kept back: the pixel's offset in the plane and the colour.
struct Splat {
    std::int64_t offset;
    Rgb color;
};

// Where the calling thread's splats are kept back instead of being added, while an
// OrderedSplats::Holder of the thread holds them; null otherwise.
inline thread_local std::vector<Splat>* tHeld = nullptr;

// Adds a linear-RGB colour to a pixel of the film's splatting plane (Film::addSplat), or keeps it
// back while the calling thread's splats are held.
inline void add(Film& film, Pixel const pixel, Rgb const& color) {
    std::int64_t const offset = film.splatIndex(pixel);
    if (std::vector<Splat>* const held = tHeld) {
        held->push_back(Splat{offset, color});
        return;
    }
    film.addSplat(offset, color);
}

} // namespace Tessra::Splatting

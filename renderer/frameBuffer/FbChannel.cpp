/*
 * Labels a channel and fits its plane to the image: an unchanged size keeps the accumulated
 * samples, another clears them.
 */
#include "renderer/frameBuffer/FbChannel.h"

#include <algorithm>

namespace Tessra {

void FbChannel::init(Pixel const size, String const& newName, int const newElementIndex) {
    elementIndex = newElementIndex;
    name = newName;
    if (!(pixels.size() == size)) {
        pixels.resize(size);
        std::fill(pixels.data(), pixels.data() + pixels.pixelCount(), Rgb());
    }
}

} // namespace Tessra

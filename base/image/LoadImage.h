#pragma once

#include "base/common/Assert.h"
#include "base/image/Image.h"
#include "base/io/FilePath.h"
#include "base/math/Bitmap.h"

namespace Tessra {

// Decodes an image file straight into column-major float bitmaps with row 0 at the top, gamma
// applied. Pixel is the core's colour type (anything with a static fromFloat4). The alpha bitmap
// may be null. A bitmap that already holds the right number of pixels keeps its storage.
template <typename Pixel3>
void loadImage(FilePath const& path, Bitmap<Pixel3, true>& rgb, Bitmap<float, true>* alpha, ImageFormat format) {
    assertLibStarted();
    Image const image(path, format);
    int const width = image.descriptor().width;
    int const height = image.descriptor().height;
    Pixel const size(width, height);
    if (rgb.size() != size) {
        rgb.resize(size);
    }
    if (alpha && alpha->size() != size) {
        alpha->resize(size);
    }
    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < width; ++j) {
            Float4 const value = image.getRgba(j, i);
            std::int64_t const index = std::int64_t(j) * height + (height - 1 - i);
            rgb[index] = Pixel3::fromFloat4(value);
            if (alpha) {
                (*alpha)[index] = value[3];
            }
        }
    }
}

} // namespace Tessra

#pragma once

#include "base/common/Object.h"
#include "base/image/BitmapIterator.h"
#include "base/math/Bitmap.h"
#include "renderer/structs/Rgb.h"

namespace Tessra {

// Presents a frame-buffer readout (four floats per pixel, row after row, the fourth the alpha) to
// the image writer. The bitmap is not owned and must outlive the iterator.
template <bool ColumnMajor>
class RgbaBitmapIterator final : public Abstract::BitmapIterator, private Noncopyable {
public:
    explicit RgbaBitmapIterator(Bitmap<Rgb, ColumnMajor> const& bitmap) noexcept : mBitmap(&bitmap) {}

    Pixel getSize() const override { return mBitmap->size(); }

    Float4 getPixel(Pixel const& position, float& alpha) override {
        Rgb const& pixel = (*mBitmap)(position.x, position.y);
        alpha = pixel.w;
        return pixel.toFloat4();
    }

private:
    Bitmap<Rgb, ColumnMajor> const* mBitmap;
};

} // namespace Tessra

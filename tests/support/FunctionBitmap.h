#pragma once

#include "base/image/BitmapIterator.h"

#include <functional>
#include <utility>

namespace Tessra::Testing {

// A picture for the image writers given by a function of the position: colour in the first three
// lanes, alpha in the fourth. Row 0 is the top row.
class FunctionBitmap final : public Abstract::BitmapIterator {
public:
    FunctionBitmap(Pixel const size, std::function<Float4(Pixel)> pixel) : mSize(size), mPixel(std::move(pixel)) {}
    Pixel getSize() const override { return mSize; }
    Float4 getPixel(Pixel const& position, float& alpha) override {
        Float4 const value = mPixel(position);
        alpha = value[3];
        return value;
    }

private:
    Pixel mSize;
    std::function<Float4(Pixel)> mPixel;
};

} // namespace Tessra::Testing

#include "base/text/FontRenderer.h"

#include "base/thread/Lock.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace Tessra {

namespace {

// The process's painter may be the user interface toolkit, which draws on one thread at a time:
// every drawing and measuring of the text renderers holds this lock.
SimpleLock gDrawingLock;

// The text's 8-bit form: every code point of 256 or more becomes '_'.
String toLatin1(String const& text) {
    String result;
    for (int i = 0; i < text.length(); ++i) {
        wchar_t const unit = text[i];
        result += unit >= 0 && unit < 256 ? unit : L'_';
    }
    return result;
}

} // namespace

Pixel TextCoverageRenderer::renderFont(String const& text, Bitmap<float, true>& bitmap, Pixel const position) {
    std::lock_guard<SimpleLock> const guard(gDrawingLock);
    Pixel const targetSize = bitmap.size();
    size = targetSize;
    if (text.isEmpty() || targetSize.x <= 0 || targetSize.y <= 0) {
        return position;
    }

    // Step 1: the block in the normal font, drawn at the top-left corner of an image of the target's
    // size; only the part that the target can take is drawn.
    TextPainter const& painter = textPainter();
    TextFont const normal;
    Pixel const extent = painter.measure(text, normal);
    int const columns = std::max(0, std::min({extent.x, targetSize.x - position.x, targetSize.x}));
    int const rows = std::max(0, std::min({extent.y, targetSize.y - position.y, targetSize.y}));
    Bitmap<float, false> coverage(Pixel(columns, rows));
    painter.draw(text, normal, Pixel(0, 0), coverage);

    // Step 2: the block into the target at the position, nothing outside the target.
    for (int r = 0; r < rows; ++r) {
        int const y = position.y + r;
        if (y < 0) {
            continue;
        }
        for (int c = 0; c < columns; ++c) {
            int const x = position.x + c;
            if (x >= 0) {
                bitmap(x, y) = coverage(c, r);
            }
        }
    }
    return Pixel(position.x + columns, position.y + rows);
}

void TextAlign2::flip(Direction const direction) {
    switch (direction) {
    case Direction::Horizontal:
        horizontal = 2 - horizontal;
        break;
    case Direction::Vertical:
        vertical = 2 - vertical;
        break;
    }
}

Pixel TextAlign2::getOffset(Pixel const blockSize) const {
    auto const axis = [](std::int32_t const alignment, int const extent) {
        switch (alignment) {
        case 0:
            return -extent;
        case 1:
            return -(extent >> 1);
        default:
            return 0;
        }
    };
    return Pixel(axis(horizontal, blockSize.x), axis(vertical, blockSize.y));
}

FontRenderer::FontRenderer(int const fontSize, FontWeight const weight, Float4 const& textColor,
                           Float4 const& backgroundColor)
    : textColor(textColor), backgroundColor(backgroundColor), fontSize(fontSize), weight(weight) {}

void FontRenderer::setFont(int const newFontSize, FontWeight const newWeight, FontAntialiasing const newAntialiasing) {
    fontSize = newFontSize;
    weight = newWeight;
    antialiasing = newAntialiasing;
}

void FontRenderer::setTextColor(Float4 const& color, float const alpha) {
    textColor = Float4(color[0], color[1], color[2], alpha);
}

void FontRenderer::setBackgroundColor(Float4 const& color, float const alpha) {
    backgroundColor = Float4(color[0], color[1], color[2], alpha);
}

TextFont FontRenderer::font() const {
    return TextFont{fontSize, weight, antialiasing};
}

Pixel FontRenderer::getTextExtent(String const& text) const {
    std::lock_guard<SimpleLock> const guard(gDrawingLock);
    return textPainter().measure(text, font());
}

Bitmap<float, false> FontRenderer::renderMask(String const& text, Pixel const margin) const {
    Pixel const extent = getTextExtent(text);
    Pixel const size(extent.x + 2 * margin.x, extent.y + 2 * margin.y);
    if (size.x <= 0 || size.y <= 0) {
        return Bitmap<float, false>();
    }
    Bitmap<float, false> mask(size);
    {
        std::lock_guard<SimpleLock> const guard(gDrawingLock);
        textPainter().draw(toLatin1(text), font(), margin, mask);
    }
    // Coverage turned into black ink on white.
    for (std::int64_t i = 0; i < mask.pixelCount(); ++i) {
        mask[i] = 1.f - mask[i];
    }
    return mask;
}

} // namespace Tessra

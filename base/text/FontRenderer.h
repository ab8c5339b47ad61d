#pragma once

#include "base/math/Bitmap.h"
#include "base/math/Float4.h"
#include "base/math/Pixel.h"
#include "base/string/String.h"
#include "base/text/TextPainter.h"

#include <cstdint>

namespace Tessra {

// Renders text in the normal font into float bitmaps as coverage: 0 where the background shows, 1
// on the glyphs. Used from rendering threads; every drawing and measuring of the process's text
// renderers (this and FontRenderer) is serialised by one lock.
class TextCoverageRenderer {
public:
    TextCoverageRenderer() = default;

    void resize(Pixel newSize) { size = newSize; }

    // Writes the coverage of `text`, drawn white in the normal font at the top-left corner of a
    // black image of the bitmap's size, into `bitmap` with the block's top-left corner at
    // `position`, and returns the pixel just past the written block. The block is cut at the
    // bitmap's right and bottom edges; pixels outside the bitmap are never written. An empty text
    // writes nothing and returns `position`.
    Pixel renderFont(String const& text, Bitmap<float, true>& bitmap, Pixel position);

    // The size of the last target bitmap.
    Pixel size;
};

// Where a block of a given size goes relative to an anchor point, per axis: 0 the block ends at
// the anchor, 1 it is centred on it (rounding down), 2 it starts at it.
struct TextAlign2 {
    enum class Direction : std::int32_t {
        Horizontal = 0,
        Vertical = 1,
    };

    // Mirrors the alignment on one axis: 0 and 2 swap, 1 stays.
    void flip(Direction direction);

    // The offset from the anchor point to the top-left corner of a block of `blockSize`.
    Pixel getOffset(Pixel blockSize) const;

    std::int32_t horizontal = 2;
    std::int32_t vertical = 2;
};

// Draws text as a black-on-white mask in a chosen font size, weight and antialiasing, and keeps
// the text and background colours with their alphas and the alignment with which its users
// composite the mask into images. One object serves one thread at a time.
class FontRenderer {
public:
    // The colours hold r, g, b in lanes 0 to 2 and the alpha in lane 3.
    FontRenderer(int fontSize, FontWeight weight, Float4 const& textColor, Float4 const& backgroundColor);

    void setFont(int newFontSize, FontWeight newWeight, FontAntialiasing newAntialiasing);
    // r, g, b from lanes 0 to 2 of `color`, with `alpha`.
    void setTextColor(Float4 const& color, float alpha);
    void setBackgroundColor(Float4 const& color, float alpha);

    // The font of the renderer's size, weight and antialiasing.
    TextFont font() const;

    // Width and height of the single-line text in the renderer's font.
    Pixel getTextExtent(String const& text) const;

    // The text's mask: an image of the text's extent grown by `margin` on every side, row 0 at the
    // top, 1 where it is blank and towards 0 where ink covers it, with the text drawn at `margin`.
    // Code points of 256 and more are drawn as '_'. 0 x 0 when the grown extent has no area.
    Bitmap<float, false> renderMask(String const& text, Pixel margin) const;

    TextAlign2 align;
    // r, g, b and alpha.
    Float4 textColor;
    Float4 backgroundColor;
    // Point size; 0 or less keeps the normal font's size.
    int fontSize;
    FontWeight weight;
    FontAntialiasing antialiasing = FontAntialiasing::Default;
};

} // namespace Tessra

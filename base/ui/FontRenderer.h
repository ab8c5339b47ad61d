#pragma once

#include "base/math/Bitmap.h"
#include "base/math/Float4.h"
#include "base/math/Pixel.h"
#include "base/string/String.h"

#include <cstdint>
#include <wx/bitmap.h>
#include <wx/image.h>

class wxMemoryDC;

namespace Tessra {

// Whether text can be drawn: wxWidgets runs with a display. Without one the text renderers draw
// nothing, measure every text as empty, and callers keep their background.
bool canRenderText();

// Renders text into float bitmaps as coverage: 0 where the background shows, 1 on the glyphs. Used
// from rendering threads; every drawing of the process is serialised, since the toolkit draws on
// one thread at a time only.
class FontRenderer {
public:
    FontRenderer() = default;

    void resize(Pixel newSize) { size = newSize; }

    // Writes the coverage of `text`, drawn in the default font at the top-left corner of a black
    // image of the bitmap's size, into `bitmap` with the block's top-left corner at `position`,
    // and returns the pixel just past the written block. The block is cut at the bitmap's right
    // and bottom edges; pixels outside the bitmap are never written. An empty text, or no display,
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

enum class FontWeight : std::int32_t {
    Normal = 0,
    Light = 1,
    Bold = 2,
};

enum class FontAntialiasing : std::int32_t {
    // The toolkit's default, antialiased drawing.
    Default = 0,
    None = 1,
};

namespace Experimental {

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

    // Selects `bitmap` into `dc` and gives the DC the renderer's font: its default font with the
    // renderer's point size (when positive) and weight.
    void setDcFont(wxMemoryDC& dc, wxBitmap& bitmap) const;

    // Width and height of the single-line text in the renderer's font; (0, 0) without a display.
    Pixel getTextExtent(String const& text) const;

    // Fills the rectangle of the text's extent grown by `position` on every side white and draws
    // the text in black at `position`; returns the text's extent. Code points of 256 and more are
    // drawn as '_'. `bitmap` must already have its size. Without a display nothing is drawn and
    // the extent is (0, 0).
    Pixel renderToWxBitmap(String const& text, Pixel position, wxBitmap& bitmap);

    TextAlign2 align;
    // r, g, b and alpha.
    Float4 textColor;
    Float4 backgroundColor;
    // Point size; 0 or less keeps the DC's size.
    int fontSize;
    FontWeight weight;
    FontAntialiasing antialiasing = FontAntialiasing::Default;
};

} // namespace Experimental

// Decodes `length` bytes of an embedded image; the format is recognised from the data with
// wxBITMAP_TYPE_ANY. Undecodable bytes give an invalid image, without a message.
wxImage _wxConvertMemoryToImage(unsigned int const* data, int length, wxBitmapType type);

// As _wxConvertMemoryToImage, made into a bitmap; invalid without a display.
wxBitmap _wxConvertMemoryToBitmap(unsigned int const* data, int length, wxBitmapType type);

} // namespace Tessra

#pragma once

#include "base/math/Bitmap.h"
#include "base/math/Pixel.h"
#include "base/string/String.h"

#include <cstdint>

namespace Tessra {

enum class FontWeight : std::int32_t {
    Normal = 0,
    Light = 1,
    Bold = 2,
};

enum class FontAntialiasing : std::int32_t {
    // The default, antialiased drawing.
    Default = 0,
    None = 1,
};

// The font text is drawn in: the user interface's normal font family, with a point size (0 or less
// keeps the normal font's size), a weight and an antialiasing mode.
struct TextFont {
    int pointSize = 0;
    FontWeight weight = FontWeight::Normal;
    FontAntialiasing antialiasing = FontAntialiasing::Default;
};

// Measures and draws text for the font renderers. One painter serves the process: the user
// interface's own drawing when the library opened a display, so that the windows and the images
// show the same text, and otherwise a drawing of its own with the same fonts. Painters are not
// thread safe; the font renderers serialise every call with one lock.
class TextPainter {
public:
    virtual ~TextPainter() = default;

    // The point size of the user interface's normal font.
    virtual int normalPointSize() const = 0;

    // Width and height of the text's block in `font`; every line break starts a new line. (0, 0)
    // for an empty text.
    virtual Pixel measure(String const& text, TextFont const& font) const = 0;

    // Draws `text` in `font` white on a black canvas of the size of `coverage`, the block's top-left
    // corner at `origin`, and stores the canvas row by row from the top: 0 where the canvas stays
    // black, 1 where ink covers the pixel fully. Text outside the canvas is cut.
    virtual void draw(String const& text, TextFont const& font, Pixel origin, Bitmap<float, false>& coverage) const = 0;
};

// The painter of the process: the one installed by installTextPainter, else the painter that needs
// no display.
TextPainter const& textPainter();

// Makes `painter` (not owned; it outlives its installation) the painter of the process; null goes
// back to the painter that needs no display. Called by the user interface's start-up and shutdown,
// on the main thread, while no text is drawn.
void installTextPainter(TextPainter const* painter);

} // namespace Tessra

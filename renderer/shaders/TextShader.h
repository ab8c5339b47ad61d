#pragma once

#include "base/math/Bitmap.h"
#include "base/string/String.h"
#include "renderer/structs/Rgb.h"

namespace Tessra {

class IShadeContext;
class XmlWriterNode;

// A line of text as a colour pattern in image space: the text is rendered once into a small colour
// bitmap (the glyphs in the background colour on a field of the text colour, with a margin of the
// background colour to the right and below), which is tiled over the image, each row of tiles
// shifted by a third of a tile against the row below. The glyphs come from base/text's font
// renderer, with or without a display. Evaluations only read the shader; the setters
// must not run while it is evaluated.
class TextShader {
public:
    // Empty text, white text colour, black background.
    TextShader();
    TextShader(String const& text, Rgb const& textColor, Rgb const& backgroundColor);

    // Each setter stores the value and rebuilds the bitmap.
    void setText(String const& text);
    void setTextColor(Rgb const& color);
    void setBackgroundColor(Rgb const& color);

    // Renders the text and recomputes the bitmap from it and the colours.
    void updateBitmap();

    // The colour at the shading point's position on the image plane; the background colour where
    // that position is not finite.
    Rgb eval(IShadeContext const& context) const;

    // Writes the shader as a "Text" map with its text and colours into `node`.
    void exportXml(XmlWriterNode& node) const;

    String const& getText() const { return mText; }
    Rgb const& getTextColor() const { return mTextColor; }
    Rgb const& getBackgroundColor() const { return mBackgroundColor; }
    // Column by column, row 0 at the bottom.
    Bitmap<Rgb, true> const& getBitmap() const { return mBitmap; }

private:
    Rgb mBackgroundColor{0.f, 0.f, 0.f};
    Rgb mTextColor{1.f, 1.f, 1.f};
    String mText;
    Bitmap<Rgb, true> mBitmap;
};

} // namespace Tessra

#pragma once

#include "base/common/Flags.h"
#include "base/math/Bitmap.h"
#include "base/math/Pixel.h"
#include "base/math/RgbBytes.h"
#include "base/string/String.h"
#include "base/text/FontRenderer.h"

#include <cstdint>

namespace Tessra {

// How renderToBitmap places text and background in its target.
enum class FontRendererSettings : std::uint32_t {
    // The background blend covers the target's full width.
    BACKGROUND_FULL_WIDTH = 0x01,
    // The background blend covers the target's full height.
    BACKGROUND_FULL_HEIGHT = 0x02,
    // Positions count rows from the top and the text is written top row first; otherwise from
    // the bottom, bottom row first.
    TOP_DOWN = 0x04,
    // The target takes the raster's size and the background grey; no background blend follows.
    FIT_TO_TEXT = 0x08,
    // Background and text cover the whole target, the text repeated in both directions.
    REPEAT = 0x10,
};

TESSRA_FLAGS_OPERATORS(FontRendererSettings)

// The raster of a text drawn in the renderer's font with `margin` pixels around it: grey values, 1
// where the raster is blank and towards 0 where ink covers it; row 0 is the bottom row. 0 x 0 when
// the text has no width and there is no margin.
Bitmap<float, false> renderFont(FontRenderer& renderer, String const& text, Pixel margin);

// Composites `text` in the renderer's text colour and alpha over the renderer's background into a
// grey bitmap. The text rectangle is aligned at `position` and clipped to the target.
void renderToBitmap(FontRenderer& renderer, Bitmap<float, false>& target, String const& text, Pixel position,
                    Pixel margin, Flags<FontRendererSettings> flags, TextAlign2 align);

// The same composition into an 8-bit colour bitmap: each component is blended from 0 to 1, then
// clamped, scaled by 255 and rounded.
void renderToBitmap(FontRenderer& renderer, Bitmap<RgbBytes, false>& target, String const& text, Pixel position,
                    Pixel margin, Flags<FontRendererSettings> flags, TextAlign2 align);

} // namespace Tessra

/*
 * Text is drawn over a grey or an 8-bit colour bitmap here. renderFont turns the font renderer's
 * mask upside down, and composeText blends first the background and then the glyphs into the
 * target. composeText is written once for both pixel kinds: GreyPixels and BytePixels give it the
 * fill and the two blends, and each renderToBitmap overload picks one of them. A raster value is
 * blankness, not ink, so 1 leaves the pixel as the background step left it; that step must
 * therefore come first.
 */
#include "renderer/frameBuffer/FontBitmaps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Tessra {

namespace {

float meanOf(Float4 const& color) {
    return (color[0] + color[1] + color[2]) / 3.f;
}

// The non-negative remainder.
int wrap(int const value, int const modulus) {
    // C++ division truncates towards zero, so a negative value gives a negative remainder: -1 % 4
    // is -1, which becomes 3. Repeated text needs this for pixels left of or before the box. The
    // modulus must not be 0.
    int const r = value % modulus;
    return r < 0 ? r + modulus : r;
}

} // namespace

Bitmap<float, false> renderFont(FontRenderer& renderer, String const& text, Pixel const margin) {
    Bitmap<float, false> const mask = renderer.renderMask(text, margin);
    // The raster counts its rows from the bottom.
    Bitmap<float, false> raster(mask.size());
    int const width = mask.width();
    int const height = mask.height();
    for (int y = 0; y < height; ++y) {
        std::copy_n(&mask(0, height - 1 - y), width, &raster(0, y));
    }
    return raster;
}

namespace {

// How the composition reads and writes one kind of target pixel. Grey pixels blend with the mean of
// the colours; byte pixels blend each component from 0 to 1 and are stored clamped, scaled by 255
// and rounded.
struct GreyPixels {
    using Value = float;

    static Value fill(Float4 const& color) { return meanOf(color); }

    static void blendBackground(Value& p, Float4 const& background, float const alpha) {
        p = alpha * meanOf(background) + (1.f - alpha) * p;
    }

    // p keeps its old value until the loop ends, since all three components blend against it. With
    // p 0.5, blank 0, ink (1, 0, 0) and t 0.5 the terms are 0.75, 0.25 and 0.25, so p becomes
    // about 0.417.
    static void blendText(Value& p, float const blank, Float4 const& ink) {
        float const t = ink[3];
        float sum = 0.f;
        for (int c = 0; c < 3; ++c) {
            sum += blank * p + (1.f - blank) * (t * ink[c] + (1.f - t) * p);
        }
        p = sum / 3.f;
    }
};

struct BytePixels {
    using Value = RgbBytes;

    // Clamping comes before the cast because a value beyond 255 would wrap in the byte. Halves
    // round away from zero: 0.5 gives 127.5 and is stored as 128.
    static std::uint8_t toByte(float const v) {
        return std::uint8_t(std::lround(std::clamp(v, 0.f, 1.f) * 255.f));
    }

    static Value fill(Float4 const& color) { return {toByte(color[0]), toByte(color[1]), toByte(color[2])}; }

    // The result is stored as bytes after each blend, so the text blend starts from the background
    // already rounded to a byte.
    template <typename Blend>
    static void perComponent(Value& p, Blend const& blend) {
        std::uint8_t* const components[3] = {&p.r, &p.g, &p.b};
        for (int c = 0; c < 3; ++c) {
            *components[c] = toByte(blend(c, float(*components[c]) / 255.f));
        }
    }

    static void blendBackground(Value& p, Float4 const& background, float const alpha) {
        perComponent(p, [&](int const c, float const v) { return alpha * background[c] + (1.f - alpha) * v; });
    }

    static void blendText(Value& p, float const blank, Float4 const& ink) {
        float const t = ink[3];
        perComponent(p, [&](int const c, float const v) {
            return blank * v + (1.f - blank) * (t * ink[c] + (1.f - t) * v);
        });
    }
};

// The text box aligned at `position`, clipped to the target; the background blended over the
// clipped box (or the widened area), then the glyphs over it by their coverage.
template <typename Access>
void composeText(FontRenderer& renderer, Bitmap<typename Access::Value, false>& target, String const& text,
                 Pixel const position, Pixel const margin, Flags<FontRendererSettings> const flags,
                 TextAlign2 const align) {
    Bitmap<float, false> const raster = renderFont(renderer, text, margin);
    int const tw = raster.width();
    int const th = raster.height();
    // The target's old size and pixels are lost here. W and H must be read after this step, as the
    // clipping below relies on the new size.
    if (flags.has(FontRendererSettings::FIT_TO_TEXT)) {
        target.resize(Pixel(tw, th));
        std::fill(target.data(), target.data() + target.pixelCount(), Access::fill(renderer.backgroundColor));
    }
    int const W = target.width();
    int const H = target.height();
    bool const topDown = flags.has(FontRendererSettings::TOP_DOWN);
    bool const repeat = flags.has(FontRendererSettings::REPEAT);
    Pixel const offset = align.getOffset(Pixel(tw, th));
    int const x0 = position.x + offset.x;
    // Bottom-up positions are turned into target rows: with H 100, a position plus offset of 10
    // and th 20, the box starts at row 70 and ends before row 90.
    int const y0 = topDown ? position.y + offset.y : H - (position.y + offset.y) - th;
    int const cx0 = std::max(x0, 0);
    int const cx1 = std::min(x0 + tw, W);
    int const cy0 = std::max(y0, 0);
    int const cy1 = std::min(y0 + th, H);
    int const cw = cx1 - cx0;
    int const ch = cy1 - cy0;

    // A full width or height widens just its own axis, so a box lying wholly left of the target
    // still gets its background across its rows when the full width is asked for.
    if (!flags.has(FontRendererSettings::FIT_TO_TEXT)) {
        bool const fullWidth = repeat || flags.has(FontRendererSettings::BACKGROUND_FULL_WIDTH);
        bool const fullHeight = repeat || flags.has(FontRendererSettings::BACKGROUND_FULL_HEIGHT);
        int const bx0 = fullWidth ? 0 : cx0;
        int const bx1 = fullWidth ? W : cx1;
        int const by0 = fullHeight ? 0 : cy0;
        int const by1 = fullHeight ? H : cy1;
        float const a = renderer.backgroundColor[3];
        for (int y = by0; y < by1; ++y) {
            for (int x = bx0; x < bx1; ++x) {
                Access::blendBackground(target(x, y), renderer.backgroundColor, a);
            }
        }
    }

    // A box wholly outside the target draws no text, even with REPEAT. The return also keeps a
    // zero modulus from wrap below.
    if (cw <= 0 || ch <= 0) {
        return;
    }
    int const tx0 = repeat ? 0 : cx0;
    int const tx1 = repeat ? W : cx1;
    int const ty0 = repeat ? 0 : cy0;
    int const ty1 = repeat ? H : cy1;
    for (int y = ty0; y < ty1; ++y) {
        int const k = wrap(y - cy0, ch);
        // k counts from the first row of the clipped box. With th 20, k 0 reads raster row 19, the
        // top of the text, when topDown is set, and raster row 0 otherwise.
        int const row = topDown ? th - 1 - k : k;
        for (int x = tx0; x < tx1; ++x) {
            Access::blendText(target(x, y), raster(wrap(x - cx0, cw), row), renderer.textColor);
        }
    }
}

} // namespace

void renderToBitmap(FontRenderer& renderer, Bitmap<float, false>& target, String const& text, Pixel const position,
                    Pixel const margin, Flags<FontRendererSettings> const flags, TextAlign2 const align) {
    composeText<GreyPixels>(renderer, target, text, position, margin, flags, align);
}

void renderToBitmap(FontRenderer& renderer, Bitmap<RgbBytes, false>& target, String const& text,
                    Pixel const position, Pixel const margin, Flags<FontRendererSettings> const flags,
                    TextAlign2 const align) {
    composeText<BytePixels>(renderer, target, text, position, margin, flags, align);
}

} // namespace Tessra

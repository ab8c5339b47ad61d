#include "renderer/shaders/TextShader.h"

#include "base/text/FontRenderer.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/exportText/ExportText.h"
#include "renderer/shadingContext/IShadeContext.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

// The largest text block that is rendered; longer or taller text is cut.
constexpr Pixel SCRATCH_SIZE(400, 50);
// The margin of background colour to the right of and below the text.
constexpr int MARGIN_COLUMNS = 20;
constexpr int MARGIN_ROWS = 4;
// Image positions are scaled by this before the tiles are looked up.
constexpr float IMAGE_SCALE = 0.6f;

// The cell of a tile coordinate in [0, count): the fractional part of the coordinate scaled by
// count, kept inside even where the fraction rounds up to 1.
int cellOf(float const coordinate, int const count) {
    int const cell = int((coordinate - std::floor(coordinate)) * float(count));
    return std::clamp(cell, 0, count - 1);
}

} // namespace

TextShader::TextShader() {
    updateBitmap();
}

TextShader::TextShader(String const& text, Rgb const& textColor, Rgb const& backgroundColor)
    : mBackgroundColor(backgroundColor), mTextColor(textColor), mText(text) {
    updateBitmap();
}

void TextShader::setText(String const& text) {
    mText = text;
    updateBitmap();
}

void TextShader::setTextColor(Rgb const& color) {
    mTextColor = color;
    updateBitmap();
}

void TextShader::setBackgroundColor(Rgb const& color) {
    mBackgroundColor = color;
    updateBitmap();
}

void TextShader::updateBitmap() {
    Bitmap<float, true> scratch(SCRATCH_SIZE);
    std::fill(scratch.data(), scratch.data() + scratch.pixelCount(), 1.f);
    TextCoverageRenderer renderer;
    Pixel const extent = renderer.renderFont(mText, scratch, Pixel(0, 0));

    int const width = extent.x + MARGIN_COLUMNS;
    int const height = extent.y + MARGIN_ROWS;
    mBitmap.resize(Pixel(width, height));
    for (int i = 0; i < width; ++i) {
        for (int r = 0; r < height; ++r) {
            Rgb& element = mBitmap(i, height - 1 - r);
            if (i < SCRATCH_SIZE.x && r < SCRATCH_SIZE.y) {
                float const v = scratch(i, r);
                element = v * mBackgroundColor + (1.f - v) * mTextColor;
            } else {
                element = mBackgroundColor;
            }
        }
    }
}

Rgb TextShader::eval(IShadeContext const& context) const {
    Vector2 position;
    if (context.hitType() == HitType::ENVIRONMENT) {
        Ray const ray = context.getRay();
        position = context.unproject(ray.origin + ray.direction);
    } else {
        position = context.unprojectHitpoint();
    }
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) {
        return mBackgroundColor;
    }

    int const width = mBitmap.width();
    int const height = mBitmap.height();
    float const x = IMAGE_SCALE * position.x;
    float const y = IMAGE_SCALE * position.y;
    float const row = y / float(height);
    float const tileRow = std::trunc(row);
    float const column = (tileRow * float(width) / 3.f + x) / float(width);
    return mBitmap(cellOf(column, width), cellOf(row, height));
}

void TextShader::exportXml(XmlWriterNode& node) const {
    node.addAttribute("class", "Text");
    node.addChild("text", mText);
    node.addChild("color", exportText(mTextColor));
    node.addChild("background", exportText(mBackgroundColor));
}

} // namespace Tessra

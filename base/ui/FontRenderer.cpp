/*
 * Draws text through wxWidgets memory DCs and hands it on as a float coverage bitmap or as a
 * black-on-white wxBitmap mask. Both renderers draw under gDrawingLock, so rendering threads take
 * turns, and draw nothing when canRenderText says no. The mask path measures before it draws:
 * getTextExtent gives the size that renderToWxBitmap builds its white rectangle from and returns,
 * and both get their font from setDcFont. TextAlign2 only computes where a block goes relative to
 * an anchor. Two further functions decode image bytes in memory and do not take the lock.
 */
#include "base/ui/FontRenderer.h"

#include "base/common/AutoPtr.h"
#include "base/thread/Lock.h"
#include "base/ui/WxUiUtils.h"

#include <algorithm>
#include <mutex>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/graphics.h>
#include <wx/log.h>
#include <wx/mstream.h>

namespace Tessra {

namespace {

// The toolkit draws on one thread at a time: every drawing and measuring of the process holds it.
SimpleLock gDrawingLock;

// The text's 8-bit form: every code point of 256 or more becomes '_'.
wxString toLatin1WxString(String const& text) {
    wxString result;
    result.reserve(static_cast<std::size_t>(text.length()));
    for (int i = 0; i < text.length(); ++i) {
        wchar_t const unit = text[i];
        // wchar_t is signed on some platforms, so a negative unit is replaced too. Code point 233
        // stays as it is, 322 becomes '_'.
        result += unit >= 0 && unit < 256 ? unit : L'_';
    }
    return result;
}

// The DC's font, or the toolkit's normal font when the DC has none.
wxFont fontOf(wxMemoryDC const& dc) {
    wxFont const font = dc.GetFont();
    return font.IsOk() ? font : *wxNORMAL_FONT;
}

} // namespace

bool canRenderText() {
    // The instance is null until an application object exists, and that counts as no display.
    wxAppConsole const* const app = wxAppConsole::GetInstance();
    return app && app->IsGUI();
}

Pixel FontRenderer::renderFont(String const& text, Bitmap<float, true>& bitmap, Pixel const position) {
    std::lock_guard<SimpleLock> const guard(gDrawingLock);
    Pixel const targetSize = bitmap.size();
    // Recorded before the early return, so the size is current even when nothing is drawn.
    size = targetSize;
    if (text.isEmpty() || targetSize.x <= 0 || targetSize.y <= 0 || !canRenderText()) {
        return position;
    }

    wxBitmap drawing(targetSize.x, targetSize.y, 24);
    wxMemoryDC dc(drawing);
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.SetTextForeground(*wxWHITE);
    dc.Clear();
    wxString const wideText = toWxString(text);
    wxCoord textWidth = 0;
    wxCoord textHeight = 0;
    dc.GetMultiLineTextExtent(wideText, &textWidth, &textHeight);
    dc.DrawText(wideText, 0, 0);
    // The DC must let go of the bitmap before ConvertToImage reads its pixels.
    dc.SelectObject(wxNullBitmap);

    // The block is cut at the bitmap's edges and never reaches past the drawn image.
    int const columns = std::max(0, std::min({int(textWidth), targetSize.x - position.x, targetSize.x}));
    // With a width of 64, text 50 wide at x = 30 is cut to 34 columns. The last bound matters for
    // negative positions: text 100 wide at x = -10 would leave room for 74 columns, but the drawn
    // image has just 64. A position past the edge gives a negative count, which becomes 0.
    int const rows = std::max(0, std::min({int(textHeight), targetSize.y - position.y, targetSize.y}));
    wxImage const image = drawing.ConvertToImage();
    for (int r = 0; r < rows; ++r) {
        int const y = position.y + r;
        if (y < 0) {
            continue;
        }
        for (int c = 0; c < columns; ++c) {
            int const x = position.x + c;
            if (x >= 0) {
                // White on black makes red a measure of coverage: 255 becomes 1, 51 becomes 0.2.
                bitmap(x, y) = float(image.GetRed(c, r)) / 255.f;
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

// A block of 5 x 4 with horizontal 1 and vertical 0 gets the offset (-2, -4). Alignment values
// other than 0 and 1 are treated like 2.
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

namespace Experimental {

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

// Leaves the bitmap selected, so the caller has to take it out of the DC again. It takes no lock
// itself: getTextExtent and renderToWxBitmap hold gDrawingLock around the call.
void FontRenderer::setDcFont(wxMemoryDC& dc, wxBitmap& bitmap) const {
    dc.SelectObject(bitmap);
    wxFont font = fontOf(dc);
    if (fontSize > 0) {
        font.SetPointSize(fontSize);
    }
    switch (weight) {
    case FontWeight::Normal:
        font.SetWeight(wxFONTWEIGHT_NORMAL);
        break;
    case FontWeight::Light:
        font.SetWeight(wxFONTWEIGHT_LIGHT);
        break;
    case FontWeight::Bold:
        font.SetWeight(wxFONTWEIGHT_BOLD);
        break;
    }
    dc.SetFont(font);
}

Pixel FontRenderer::getTextExtent(String const& text) const {
    std::lock_guard<SimpleLock> const guard(gDrawingLock);
    if (!canRenderText()) {
        return Pixel();
    }
    // A DC measures only with a bitmap selected.
    wxBitmap scratch(1, 1, 24);
    wxMemoryDC dc;
    setDcFont(dc, scratch);
    wxCoord width = 0;
    wxCoord height = 0;
    dc.GetTextExtent(toWxString(text), &width, &height);
    dc.SelectObject(wxNullBitmap);
    return Pixel(int(width), int(height));
}

Pixel FontRenderer::renderToWxBitmap(String const& text, Pixel const position, wxBitmap& bitmap) {
    if (!canRenderText() || !bitmap.IsOk()) {
        return Pixel();
    }
    // Measured before the lock is taken here, because getTextExtent takes gDrawingLock itself;
    // calling it under the guard would lock twice on one thread.
    Pixel const extent = getTextExtent(text);
    std::lock_guard<SimpleLock> const guard(gDrawingLock);
    wxMemoryDC dc;
    setDcFont(dc, bitmap);
    {
        // When no context can be created the bitmap keeps its pixels, yet the text's extent is
        // still returned.
        AutoPtr<wxGraphicsContext> const context(wxGraphicsContext::Create(dc));
        if (context) {
            if (antialiasing == FontAntialiasing::None) {
                context->SetAntialiasMode(wxANTIALIAS_NONE);
            }
            context->SetBrush(*wxWHITE_BRUSH);
            context->SetPen(*wxWHITE_PEN);
            // The margin counts on both sides: an extent of 40 x 12 at position (3, 2) gives a
            // rectangle of 46 x 16 from the bitmap's corner. Pixels beyond it keep their old
            // content.
            context->DrawRectangle(0, 0, extent.x + 2 * position.x, extent.y + 2 * position.y);
            context->SetPen(*wxBLACK_PEN);
            context->SetFont(dc.GetFont(), *wxBLACK);
            context->DrawText(toLatin1WxString(text), position.x, position.y);
        }
    }
    // The graphics context is flushed and gone before the bitmap leaves the DC.
    dc.SelectObject(wxNullBitmap);
    return extent;
}

} // namespace Experimental

wxImage _wxConvertMemoryToImage(unsigned int const* const data, int const length, wxBitmapType const type) {
    wxLogNull const quiet;
    wxImage image;
    if (data && length > 0) {
        wxMemoryInputStream stream(data, static_cast<std::size_t>(length));
        image.LoadFile(stream, type, -1);
    }
    return image;
}

wxBitmap _wxConvertMemoryToBitmap(unsigned int const* const data, int const length, wxBitmapType const type) {
    wxLogNull const quiet;
    wxImage const image = _wxConvertMemoryToImage(data, length, type);
    // A wxBitmap needs the display, unlike the decoded image, so both conditions are tested before
    // the conversion.
    if (!image.IsOk() || !canRenderText()) {
        return wxBitmap();
    }
    return wxBitmap(image, -1, 1.0);
}

} // namespace Tessra

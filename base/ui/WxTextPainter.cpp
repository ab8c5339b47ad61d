#include "base/ui/WxTextPainter.h"

#include "base/common/AutoPtr.h"
#include "base/ui/WxUiUtils.h"

#include <algorithm>
#include <cstdint>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/graphics.h>
#include <wx/image.h>

namespace Tessra {

namespace {

// Selects `bitmap` into `dc` and gives the DC the font: its own font (the toolkit's normal one)
// with the font's point size, when positive, and weight.
void selectFont(wxMemoryDC& dc, wxBitmap& bitmap, TextFont const& font) {
    dc.SelectObject(bitmap);
    wxFont const current = dc.GetFont();
    wxFont chosen = current.IsOk() ? current : *wxNORMAL_FONT;
    if (font.pointSize > 0) {
        chosen.SetPointSize(font.pointSize);
    }
    switch (font.weight) {
    case FontWeight::Normal:
        chosen.SetWeight(wxFONTWEIGHT_NORMAL);
        break;
    case FontWeight::Light:
        chosen.SetWeight(wxFONTWEIGHT_LIGHT);
        break;
    case FontWeight::Bold:
        chosen.SetWeight(wxFONTWEIGHT_BOLD);
        break;
    }
    dc.SetFont(chosen);
}

class WxTextPainter final : public TextPainter {
public:
    int normalPointSize() const override { return wxNORMAL_FONT->GetPointSize(); }

    Pixel measure(String const& text, TextFont const& font) const override {
        if (text.isEmpty()) {
            return Pixel();
        }
        // A DC measures only with a bitmap selected.
        wxBitmap scratch(1, 1, 24);
        wxMemoryDC dc;
        selectFont(dc, scratch, font);
        wxCoord width = 0;
        wxCoord height = 0;
        dc.GetTextExtent(toWxString(text), &width, &height);
        dc.SelectObject(wxNullBitmap);
        return Pixel(int(width), int(height));
    }

    void draw(String const& text, TextFont const& font, Pixel const origin,
              Bitmap<float, false>& coverage) const override {
        std::fill(coverage.data(), coverage.data() + coverage.pixelCount(), 0.f);
        Pixel const size = coverage.size();
        if (text.isEmpty() || coverage.pixelCount() == 0) {
            return;
        }
        // Step 1: white text on a black bitmap of the target's size.
        wxBitmap canvas(size.x, size.y, 24);
        if (!canvas.IsOk()) {
            return;
        }
        wxMemoryDC dc;
        selectFont(dc, canvas, font);
        {
            AutoPtr<wxGraphicsContext> const context(wxGraphicsContext::Create(dc));
            if (!context) {
                dc.SelectObject(wxNullBitmap);
                return;
            }
            if (font.antialiasing == FontAntialiasing::None) {
                context->SetAntialiasMode(wxANTIALIAS_NONE);
            }
            context->SetBrush(*wxBLACK_BRUSH);
            context->SetPen(*wxBLACK_PEN);
            context->DrawRectangle(0, 0, size.x, size.y);
            context->SetFont(dc.GetFont(), *wxWHITE);
            context->DrawText(toWxString(text), origin.x, origin.y);
        }
        // The graphics context is flushed and gone before the bitmap leaves the DC.
        dc.SelectObject(wxNullBitmap);

        // Step 2: the grey of each pixel, the mean of its colour bytes, as coverage.
        wxImage const image = canvas.ConvertToImage();
        unsigned char const* const rgb = image.GetData();
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                unsigned char const* const p = rgb + 3 * (std::int64_t(y) * size.x + x);
                coverage(x, y) = float(int(p[0]) + int(p[1]) + int(p[2])) / 3.f / 255.f;
            }
        }
    }
};

} // namespace

TextPainter const& wxTextPainter() {
    static WxTextPainter const painter;
    return painter;
}

} // namespace Tessra

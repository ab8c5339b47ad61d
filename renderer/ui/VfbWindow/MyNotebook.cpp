#include "renderer/ui/VfbWindow/MyNotebook.h"

#include "base/ui/WxUiUtils.h"

#include <wx/aui/dockart.h>
#include <wx/dc.h>

namespace Tessra {

namespace {

wxSize const NOTEBOOK_SIZE(200, 510);
constexpr int TAB_FONT_PIXELS = 12;
// A tab is a quarter of the strip wide; neighbours overlap by this much.
constexpr int TAB_OVERLAP = 4;
constexpr int TAB_PADDING_HEIGHT = 5;

wxFont withTabHeight(wxFont font) {
    font.SetPixelSize(wxSize(0, TAB_FONT_PIXELS));
    return font;
}

} // namespace

MyNotebookStyle::MyNotebookStyle(EnviroConfig const& skin) : mSkin(skin) {
    SetColour(toWxColour(skin.background));
    SetActiveColour(toWxColour(skin.active));
    SetMeasuringFont(withTabHeight(m_measuringFont));
    SetNormalFont(withTabHeight(m_normalFont));
    SetSelectedFont(withTabHeight(m_selectedFont));
}

MyNotebookStyle::~MyNotebookStyle() = default;

wxAuiTabArt* MyNotebookStyle::Clone() {
    return new MyNotebookStyle(mSkin);
}

void MyNotebookStyle::DrawTab(wxDC& dc, wxWindow* const wnd, wxAuiNotebookPage const& page, wxRect const& inRect,
                              int, wxRect* const outTabRect, wxRect*, int* const xExtent) {
    wxString const caption = page.caption;
    // One face for every tab; only the inner outline marks the active one.
    dc.SetBrush(m_normalBkBrush);

    dc.SetFont(m_measuringFont);
    wxCoord measuredWidth = 0;
    wxCoord measuredHeight = 0;
    dc.GetTextExtent(caption, &measuredWidth, &measuredHeight);
    dc.SetTextForeground(toWxColour(mSkin.foreground));
    dc.SetFont(m_normalFont);
    wxCoord textWidth = 0;
    wxCoord textHeight = 0;
    dc.GetTextExtent(caption, &textWidth, &textHeight);

    // Geometry: a quarter of the strip, the first tab one pixel narrower.
    int const stripWidth = wnd->GetClientSize().GetWidth();
    int const x = inRect.x;
    int const bottom = inRect.y + inRect.height;
    int const width = stripWidth / 4 + (x == 0 ? 3 : 4);
    int const height = measuredHeight + TAB_PADDING_HEIGHT;
    int const top = bottom - height;
    *xExtent = width - TAB_OVERLAP;

    // The base line under the tabs.
    dc.SetPen(TovelBorder::BOTTOM_OUTER());
    dc.DrawLine(x, bottom - 1, x + stripWidth, bottom - 1);
    dc.SetPen(TovelBorder::BOTTOM_INNER());
    dc.DrawLine(x + 1, bottom - 1, x + stripWidth - 1, bottom - 1);

    // The face and the outer outline, a box with its top-left corner cut.
    wxPoint const outer[6] = {wxPoint(x + 2, top),        wxPoint(x + width - 1, top), wxPoint(x + width - 1, bottom - 2),
                              wxPoint(x, bottom - 2),     wxPoint(x, top + 2),         wxPoint(x + 2, top)};
    dc.DrawPolygon(5, outer, 0, 0, wxODDEVEN_RULE);
    dc.SetPen(TovelBorder::OUTER());
    dc.DrawLines(6, outer);
    dc.DrawPoint(x + 2, top + 1);
    dc.DrawPoint(x + 1, top + 2);

    // The inner outline, blue on the active tab.
    wxPoint const inner[6] = {wxPoint(x + 3, top + 1),    wxPoint(x + width - 2, top + 1),
                              wxPoint(x + width - 2, bottom - 2), wxPoint(x + 1, bottom - 2),
                              wxPoint(x + 1, top + 3),    wxPoint(x + 3, top + 1)};
    dc.SetPen(page.active ? TovelBorder::SELECTED() : TovelBorder::INNER());
    dc.DrawLines(6, inner);
    dc.DrawPoint(x + 3, top + 2);
    dc.DrawPoint(x + 2, top + 3);

    // The caption, centred and clipped to the offered rectangle.
    dc.SetClippingRegion(inRect);
    dc.DrawText(caption, x + width / 2 - textWidth / 2, bottom / 2 - textHeight / 2 + 1);
    *outTabRect = wxRect(x, top, width, height);
    dc.DestroyClippingRegion();
}

MyNotebook::MyNotebook(wxWindow* const parent, EnviroConfig const& skin)
    : wxAuiNotebook(parent, wxID_ANY, wxDefaultPosition, NOTEBOOK_SIZE, wxAUI_NB_TOP | wxBORDER_NONE) {
    m_mgr.GetArtProvider()->SetMetric(wxAUI_DOCKART_PANE_BORDER_SIZE, 0);
    SetArtProvider(new MyNotebookStyle(skin));
}

MyNotebook::~MyNotebook() = default;

} // namespace Tessra

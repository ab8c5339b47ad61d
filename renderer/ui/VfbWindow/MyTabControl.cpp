/*
 * Builds the section headers that sidebar pages share: a bold caption in capitals above a thin
 * line, both children of the page and both placed in the sizer that the caller passes in. The line
 * is an empty panel whose paint event is bound to the page, so one handler draws the separators of
 * all headers. The caller gets both windows back and can hide them together with the section they
 * head.
 */
#include "renderer/ui/VfbWindow/MyTabControl.h"

#include "base/ui/CustomComboBox.h"
#include "base/ui/WxUiUtils.h"

#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <cctype>

namespace Tessra {

namespace {

constexpr int HEADER_BORDER = 10;
constexpr int SEPARATOR_HEIGHT = 2;
wxColour const SEPARATOR_LOWER(100, 100, 100);

} // namespace

MyTabControl::MyTabControl(wxWindow* const parent, String const& title)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, wxPanelNameStr), title(title) {}

MyTabControl::~MyTabControl() = default;

Array<wxWindow*> MyTabControl::addHeader(wxBoxSizer* const sizer, String text, int const topSpace) {
    // The header reads in capitals, code unit by code unit.
    std::string upper = String::toNative(text).cStr();
    for (char& c : upper) {
        // toupper is undefined for negative values and char may be signed, so each byte passes
        // through unsigned char first.
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    auto* const label = new CustomStaticText(this, wxID_ANY, String::fromUtf8(upper.c_str()), 0, wxDefaultSize);
    wxFont font = label->GetFont();
    font.SetWeight(wxFONTWEIGHT_BOLD);
    label->SetFont(font);
    if (topSpace > 0) {
        sizer->AddSpacer(topSpace);
    }
    // With the reserve flag a hidden header keeps its place, so hiding it moves nothing below.
    int const flags = wxEXPAND | wxLEFT | wxRIGHT | wxRESERVE_SPACE_EVEN_IF_HIDDEN;
    sizer->Add(label, 0, flags, HEADER_BORDER);
    auto* const separator = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxSize(-1, SEPARATOR_HEIGHT),
                                        wxTAB_TRAVERSAL | wxBORDER_NONE, wxPanelNameStr);
    sizer->Add(separator, 0, flags, HEADER_BORDER);
    separator->Bind(wxEVT_PAINT, &MyTabControl::OnSeparatorDraw, this);
    Array<wxWindow*> windows;
    windows.resize(2);
    windows[0] = label;
    windows[1] = separator;
    return windows;
}

void MyTabControl::OnSeparatorDraw(wxPaintEvent& event) {
    auto* const window = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (!window) {
        return;
    }
    // The device context belongs to the separator that sent the event, not to the page that
    // handles it.
    wxPaintDC dc(window);
    int const width = dc.GetSize().GetWidth();
    dc.SetPen(TovelBorder::INNER());
    dc.DrawLine(0, 0, width, 0);
    dc.SetPen(wxPen(SEPARATOR_LOWER, 1, wxPENSTYLE_SOLID));
    dc.DrawLine(0, 1, width, 1);
}

} // namespace Tessra

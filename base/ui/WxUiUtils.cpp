#include "base/ui/WxUiUtils.h"

#include "base/common/ScopeGuard.h"
#include "base/ui/CustomTextButton.h"

#include <wx/brush.h>
#include <wx/dcclient.h>
#include <wx/graphics.h>
#include <wx/sizer.h>

namespace Tessra {

namespace {

constexpr int CHILD_BORDER = 2;

// Butt caps and mitred joins: a line covers exactly the pixels from its start to one short of its
// end, and rectangle corners are square.
wxPen solidPen(unsigned char const r, unsigned char const g, unsigned char const b) {
    wxPen pen(wxColour(r, g, b), 1, wxPENSTYLE_SOLID);
    pen.SetCap(wxCAP_BUTT);
    pen.SetJoin(wxJOIN_MITER);
    return pen;
}

// Turns the antialiasing of a DC that draws through a graphics context (every DC of the GTK
// toolkit) off until the returned guard is left, so that one-pixel lines land on whole pixels.
auto crispLines(wxDC& dc) {
    wxGraphicsContext* const context = dc.GetGraphicsContext();
    wxAntialiasMode const previous = context ? context->GetAntialiasMode() : wxANTIALIAS_DEFAULT;
    if (context) {
        context->SetAntialiasMode(wxANTIALIAS_NONE);
    }
    return ScopeGuard([context, previous] {
        if (context) {
            context->SetAntialiasMode(previous);
        }
    });
}

} // namespace

wxString toWxString(String const& text) {
    return wxString(text.wideStr(), static_cast<std::size_t>(text.length()));
}

String fromWxString(wxString const& text) {
    return String(text.wc_str());
}

TovelBorder::TovelBorder(Flags<TovelBorderState> const flags, wxWindow* const parent, int const id)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, 0, wxPanelNameStr), state(flags) {
    Bind(wxEVT_PAINT, &TovelBorder::OnPaint, this);
    Bind(wxEVT_LEAVE_WINDOW, &TovelBorder::MyOnLeave, this);
    Bind(wxEVT_ENTER_WINDOW, &TovelBorder::MyOnEnter, this);
}

TovelBorder::~TovelBorder() = default;

wxPen TovelBorder::OUTER() {
    return solidPen(54, 54, 54);
}

wxPen TovelBorder::SELECTED() {
    return solidPen(0, 114, 188);
}

wxPen TovelBorder::INNER() {
    return solidPen(37, 37, 37);
}

wxPen TovelBorder::BOTTOM_OUTER() {
    return solidPen(70, 70, 70);
}

wxPen TovelBorder::BOTTOM_INNER() {
    return solidPen(85, 85, 85);
}

void TovelBorder::draw(wxDC& dc, Bucket const& area, Flags<TovelBorderState> const flags) {
    int const left = area.start.x;
    int const top = area.start.y;
    int const right = area.end.x;
    int const bottom = area.end.y;
    bool const flat = flags.has(TovelBorderState::FLAT);
    auto const crisp = crispLines(dc);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);

    wxRect inner(left, top, right - left, bottom - top);
    if (!flat) {
        dc.SetPen(OUTER());
        dc.DrawRectangle(inner);
        inner.Deflate(1);
    }
    bool const lit = flags.has(TovelBorderState::HOVERED) && flags.has(TovelBorderState::ENABLED);
    dc.SetPen(lit ? SELECTED() : INNER());
    dc.DrawRectangle(inner);
    if (flat) {
        return;
    }
    // Lines end one pixel short of their end point: the outer line covers the whole bottom row,
    // the inner one all of it but its two end pixels.
    dc.SetPen(BOTTOM_OUTER());
    dc.DrawLine(left, bottom - 1, right, bottom - 1);
    dc.SetPen(BOTTOM_INNER());
    dc.DrawLine(left + 1, bottom - 1, right - 1, bottom - 1);
}

void TovelBorder::addChild(wxWindow* const newChild) {
    child = newChild;
    sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(child, 1, wxEXPAND | wxALL, CHILD_BORDER);
    SetSizerAndFit(sizer);
}

void TovelBorder::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    wxSize const size = dc.GetSize();
    draw(dc, Bucket(Pixel(0, 0), Pixel(size.x, size.y)), state);
}

void TovelBorder::MyOnEnter(wxMouseEvent&) {
    state.set(TovelBorderState::HOVERED);
    Refresh();
}

void TovelBorder::MyOnLeave(wxMouseEvent&) {
    state.clear(TovelBorderState::HOVERED);
    Refresh();
}

namespace Utils {

void applySkinRecursive(wxWindow* const window, EnviroConfig const& config) {
    window->SetBackgroundColour(toWxColour(config.background));
    window->SetForegroundColour(toWxColour(config.foreground));
    if (auto* const textButton = dynamic_cast<CustomTextButton*>(window)) {
        textButton->setNormalColour(toWxColour(config.link));
        textButton->setHoverColour(toWxColour(config.link));
    }
    for (wxWindow* const child : window->GetChildren()) {
        applySkinRecursive(child, config);
    }
}

} // namespace Utils

} // namespace Tessra

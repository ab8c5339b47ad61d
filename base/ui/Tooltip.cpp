/*
 * Shows a text popup after the pointer rests over an owner window, driven by handlers that the
 * popup binds on that owner. Enter and motion restart a one-shot timer, while leave and
 * left-button release hide the popup and stop it. When the timer fires, OnTimer checks the
 * pointer, sizes the popup, shows and places it, and OnPaint draws the text. Measuring and drawing
 * share the window's font and one margin, so they must change together.
 */
#include "base/ui/Tooltip.h"

#include "base/common/AutoPtr.h"

#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/utils.h>

namespace Tessra {

namespace {

constexpr int MARGIN = 3;
// Where the tooltip's top-left corner goes relative to the pointer.
wxPoint const POINTER_OFFSET(10, 5);

} // namespace

Tooltip::Tooltip(wxWindow* const owner, wxString const& text)
    : wxPopupWindow(owner, wxFRAME_NO_TASKBAR | wxFRAME_TOOL_WINDOW), owner(owner), text(text) {
    Bind(wxEVT_PAINT, &Tooltip::OnPaint, this);
    Hide();
    // Sends the timer's events to this window, where the handler bound next receives them.
    delayTimer.SetOwner(this, wxID_ANY);
    Bind(wxEVT_TIMER, &Tooltip::OnTimer, this);

    owner->Bind(wxEVT_LEAVE_WINDOW, &Tooltip::OnLeave, this);
    owner->Bind(wxEVT_ENTER_WINDOW, &Tooltip::OnEnter, this);
    owner->Bind(wxEVT_LEFT_UP, &Tooltip::OnLeftUp, this);
    owner->Bind(wxEVT_MOTION, &Tooltip::OnMotion, this);
}

Tooltip::~Tooltip() {
    // The owner outlives its tooltip: unbinding here leaves no handler that reaches a dead object.
    delayTimer.Stop();
    // Each Unbind must name the same event, method and object as its Bind in the constructor, or
    // it removes nothing.
    owner->Unbind(wxEVT_LEAVE_WINDOW, &Tooltip::OnLeave, this);
    owner->Unbind(wxEVT_ENTER_WINDOW, &Tooltip::OnEnter, this);
    owner->Unbind(wxEVT_LEFT_UP, &Tooltip::OnLeftUp, this);
    owner->Unbind(wxEVT_MOTION, &Tooltip::OnMotion, this);
}

// A filled slot keeps its tooltip and that tooltip's owner: the `owner` argument counts only while
// the slot is empty.
void Tooltip::attach(AutoPtr<Tooltip>& slot, wxWindow* const owner, wxString const& text) {
    if (slot) {
        slot->setText(text);
    } else {
        slot = AutoPtr<Tooltip>(new Tooltip(owner, text));
    }
}

void Tooltip::setText(wxString const& newText) {
    text = newText;
    // A hidden popup needs no repaint, because OnTimer measures the current text before showing
    // it.
    if (IsShown()) {
        Refresh();
    }
}

void Tooltip::setDelay(std::int64_t const milliseconds) {
    delay = milliseconds;
}

wxSize Tooltip::fittingSize() {
    wxClientDC dc(this);
    dc.SetFont(GetFont());
    wxCoord width = 0;
    wxCoord height = 0;
    dc.GetMultiLineTextExtent(text, &width, &height);
    // A text of 80 by 16 pixels gives 86 by 22.
    return wxSize(width + 2 * MARGIN, height + 2 * MARGIN);
}

void Tooltip::restartWait() {
    // Starting a running timer begins the wait again: with a delay of 600 ms, motion at 0 and 400
    // ms makes it fire at 1000 ms.
    delayTimer.StartOnce(int(delay));
}

void Tooltip::hideNow() {
    Hide();
    // A wait still running would otherwise bring the popup back after the leave or click.
    delayTimer.Stop();
}

void Tooltip::OnEnter(wxMouseEvent& event) {
    restartWait();
    event.Skip();
}

void Tooltip::OnMotion(wxMouseEvent& event) {
    restartWait();
    event.Skip();
}

void Tooltip::OnLeave(wxMouseEvent& event) {
    hideNow();
    event.Skip();
}

void Tooltip::OnLeftUp(wxMouseEvent& event) {
    hideNow();
    event.Skip();
}

void Tooltip::OnTimer(wxTimerEvent&) {
    // The pointer may have left the owner without a leave event (another window took it over).
    wxRect const ownerArea(owner->GetScreenPosition(), owner->GetSize());
    if (!ownerArea.Contains(wxGetMousePosition())) {
        return;
    }
    wxSize const size = fittingSize();
    SetMinSize(size);
    SetClientSize(size);
    Show();
    // A pointer at (200, 100) puts the corner at (210, 105).
    Move(wxGetMousePosition() + POINTER_OFFSET);
}

void Tooltip::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetFont(GetFont());
    wxSize const size = fittingSize();
    // The text may have changed while the popup was visible. Resizing only on a difference keeps a
    // paint from causing further resizes.
    if (GetClientSize() != size) {
        SetMinSize(size);
        SetClientSize(size);
    }
    wxColour const background = wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK);
    wxColour const foreground = wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT);
    dc.SetBrush(wxBrush(background, wxBRUSHSTYLE_SOLID));
    dc.SetPen(wxPen(foreground, 1, wxPENSTYLE_SOLID));
    dc.DrawRectangle(wxPoint(0, 0), size);
    dc.SetTextBackground(background);
    dc.SetTextForeground(foreground);
    dc.DrawText(text, MARGIN, MARGIN);
}

} // namespace Tessra

/*
 * Draws a skinned button and turns mouse presses into clicks. A press on an enabled button records
 * `pressed`, shows the active colour and captures the mouse; the release or a lost capture goes
 * through endPress, which undoes all three. A release inside the button then flips a toggle
 * button, sends the event to the parent and runs the callback, in that order. Painting reads the
 * same state flags that enabling and hovering change.
 */
#include "base/ui/CustomButton.h"

#include "base/common/Assert.h"

#include <wx/dcclient.h>

namespace Tessra {

namespace {

// The label of a button without ENABLED: halfway from its colour to the background.
wxColour dimmed(wxColour const& colour, wxColour const& background) {
    // Added as unsigned int, so two bytes cannot wrap: 200 and 100 give 150.
    auto const half = [](unsigned char const a, unsigned char const b) { return (unsigned(a) + unsigned(b)) / 2; };
    return wxColour(half(colour.Red(), background.Red()), half(colour.Green(), background.Green()),
                    half(colour.Blue(), background.Blue()));
}

} // namespace

CustomButton::CustomButton(wxWindow* const parent, EnviroConfig const& config, int const id, wxString const& label,
                           wxBitmap const& bitmap, wxBitmap const& disabledBitmap, SharedPtr<Function<void()>> callback,
                           ButtonBehavior const behaviour, Flags<TovelBorderState> const flags)
    : TovelBorder(flags, parent, id),
      label(label),
      disabledBitmap(disabledBitmap.IsOk() ? disabledBitmap : bitmap),
      bitmap(bitmap),
      isToggleButton(behaviour == TOGGLE),
      skin(config),
      callback(std::move(callback)) {
    assertLibStarted();
    SetBackgroundColour(toWxColour(skin.background));
    // Through the virtual handlers, so that a derived button's overrides run.
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) { OnMouseUp(event); });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) { OnMouseDown(event); });
    // The toolkit reports the second press of a quick pair as a double click only.
    Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& event) { OnMouseDown(event); });
    Bind(wxEVT_PAINT, [this](wxPaintEvent& event) { OnButtonPaint(event); });
    // The toolkit expects a window that captures the mouse to handle the loss of the capture;
    // without this the button would also stay pressed.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent& event) { OnCaptureLost(event); });
    SetMinSize(wxSize(-1, MIN_HEIGHT));
    // The window was made focusable before this class's AcceptsFocus could answer.
    SetCanFocus(false);
}

CustomButton::~CustomButton() {
    // The toolkit does not allow a window to be destroyed while it holds the mouse capture.
    if (HasCapture()) {
        ReleaseMouse();
    }
}

void CustomButton::setBgColor(RgbBytes const colour) {
    SetBackgroundColour(toWxColour(colour));
}

void CustomButton::setFgColor(RgbBytes const colour) {
    SetForegroundColour(toWxColour(colour));
}

void CustomButton::showColours(RgbBytes const background, RgbBytes const foreground) {
    setBgColor(background);
    setFgColor(foreground);
}

void CustomButton::setToggled(bool const newToggled) {
    toggled = newToggled;
    if (toggled) {
        showColours(skin.accent, skin.accentForeground);
    } else {
        showColours(skin.background, skin.foreground);
    }
}

void CustomButton::setTooltip(wxString const& text) {
    Tooltip::attach(tooltip, this, text);
}

bool CustomButton::Enable(bool const enable) {
    // An unchanged state returns before Refresh, so repeated calls cause no repaint.
    if (enable == state.has(TovelBorderState::ENABLED)) {
        return false;
    }
    state.set(TovelBorderState::ENABLED, enable);
    Refresh();
    return true;
}

// Replaces the toolkit's focus change with the HOVERED flag, and HasFocus answers from that same
// flag.
void CustomButton::SetFocus() {
    state.set(TovelBorderState::HOVERED);
}

bool CustomButton::HasFocus() const {
    return state.has(TovelBorderState::HOVERED);
}

void CustomButton::paint(wxDC& dc) {
    wxFont font = GetFont();
    // A width of 0 lets the toolkit choose the width that suits the pixel height.
    font.SetPixelSize(wxSize(0, LABEL_PIXEL_HEIGHT));
    dc.SetFont(font);
    bool const enabled = state.has(TovelBorderState::ENABLED);
    dc.SetTextForeground(enabled ? GetForegroundColour() : dimmed(GetForegroundColour(), GetBackgroundColour()));

    wxSize const size = dc.GetSize();
    draw(dc, Bucket(Pixel(0, 0), Pixel(size.x, size.y)), state);

    wxBitmap const& shown = enabled ? bitmap : disabledBitmap;
    int bitmapWidth = 0;
    if (shown.IsOk()) {
        int const inset = state.has(TovelBorderState::FLAT) ? 1 : 2;
        dc.DrawBitmap(shown, inset, inset, false);
        bitmapWidth = shown.GetWidth();
    }
    if (!label.empty()) {
        wxSize const text = dc.GetTextExtent(label);
        // Centred in the space right of the bitmap: with a width of 120, a bitmap of 20 and a text
        // of 40, the label starts at 20 + (120 - 20 - 40) / 2 = 50.
        dc.DrawText(label, bitmapWidth + (size.x - bitmapWidth - text.x) / 2, (size.y - text.y) / 2);
    }
}

void CustomButton::OnButtonPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    paint(dc);
}

void CustomButton::OnMouseDown(wxMouseEvent&) {
    // Returning before `pressed` is set makes OnMouseUp ignore the matching release too.
    if (!state.has(TovelBorderState::ENABLED)) {
        return;
    }
    setBgColor(skin.active);
    pressed = true;
    // The capture brings the release here even when the pointer has left the button. It is taken
    // once, as a second press can arrive while it is held.
    if (!HasCapture()) {
        CaptureMouse();
    }
    Refresh();
}

void CustomButton::endPress() {
    if (HasCapture()) {
        ReleaseMouse();
    }
    pressed = false;
    setBgColor(skin.background);
    Refresh();
}

void CustomButton::OnMouseUp(wxMouseEvent& event) {
    // A release without a recorded press began elsewhere or lost its capture, so it is no click.
    if (!pressed) {
        return;
    }
    // Must come before setToggled: endPress sets the rest background and would overwrite the
    // toggle's accent colour.
    endPress();
    wxSize const size = GetSize();
    // Leaving the button before the release cancels the click. The rectangle starts at (0, 0), so
    // at a width of 100 the last x inside is 99.
    if (!wxRect(size).Contains(event.GetPosition())) {
        return;
    }
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    // Flipped before the event is sent, so the parent's handler and the callback read the new
    // state from isToggled.
    if (isToggleButton) {
        setToggled(!toggled);
    }
    // The parent's handler or the callback may destroy this button: nothing of it is touched
    // after the event is sent, and the callback runs from a copy.
    SharedPtr<Function<void()>> const run = callback;
    GetParent()->GetEventHandler()->ProcessEvent(click);
    if (run) {
        (*run)();
    }
}

void CustomButton::OnCaptureLost(wxMouseCaptureLostEvent&) {
    endPress();
}

} // namespace Tessra

#pragma once

#include "base/common/StaticArray.h"
#include "base/string/String.h"

#include <wx/bitmap.h>
#include <wx/event.h>
#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

class wxBoxSizer;
class wxGenericStaticBitmap;

// What a spinner tells its parent besides its value: its text field got or lost the keyboard focus
// (wxFocusEvent), Tab or Shift+Tab was pressed in it (wxCommandEvent). Each carries the spinner's
// id and the spinner as its object.
wxDECLARE_EVENT(WX_CUSTSPINNER_TEXT_FOCUS_GET, wxFocusEvent);
wxDECLARE_EVENT(WX_CUSTSPINNER_TEXT_FOCUS_LOST, wxFocusEvent);
wxDECLARE_EVENT(WX_CUSTSPINNER_TEXT_TAB, wxCommandEvent);
wxDECLARE_EVENT(WX_CUSTSPINNER_TEXT_TAB_BACKWARD, wxCommandEvent);

namespace Tessra {

class TovelBorder;

// `text` with every "." replaced by the user's decimal-point character.
String correctDecimalPoint(String text);

// The skinned single-line text field: a wxTextCtrl with a 12-pixel font.
class CustomTextControl : public wxTextCtrl {
public:
    static constexpr int PIXEL_HEIGHT = 12;

    CustomTextControl(wxWindow* parent, int id, String const& text, unsigned int style, wxSize size);
    ~CustomTextControl() override;
};

// The skinned numeric input: a text field in a bordered panel with an up and a down arrow beside
// it. The value is a float kept in [minimum, maximum] and shown rounded to the number of decimals,
// trailing zeros shortened to one, with the user's decimal point. The user changes it by clicking
// an arrow (one step on release), holding one (a step after 200 ms, then every 50 ms), dragging
// vertically on one (a step per pixel, the pointer wrapping at the screen's top and bottom),
// right-clicking one (back to the default value, or during a drag to the value at the press) or
// typing a number (Return or leaving the field applies it). Every change the user makes, and
// setValue with notify, hands the parent a wxSpinDoubleEvent of type wxEVT_SPINCTRLDOUBLE with the
// spinner's id and the new value. The arrows are the toolkit's generic static bitmaps, which have
// windows of their own and so take the mouse capture themselves. User-interface thread only.
class CustomSpinner : public wxPanel {
public:
    static constexpr int TEXT_HEIGHT = 14;
    static constexpr int FIRST_REPEAT_MS = 200;
    static constexpr int REPEAT_MS = 50;

    // The arrow images, [normal, hover, pressed][up, down]; filled by the first spinner.
    static StaticArray<StaticArray<wxBitmap, 2>, 3> ICONS;

    // `value` becomes the default value and is shown without notification.
    CustomSpinner(wxWindow* parent, int id, int width, float minimum, float maximum, float value, int decimals);
    ~CustomSpinner() override;

    // Stores the range, the default value and the decimals; the next setValue applies them.
    void configure(float minimum, float maximum, float defaultValue, int decimals);
    // Clamps, rounds to the decimals, shows the value and, when `notify`, tells the parent.
    void setValue(float value, bool notify);
    float getValue() const { return value; }
    // One step up or down, by the direction of the last press on an arrow.
    void increment();
    // Applies the text field: a number that differs from the value becomes the value (with an
    // event); text that does not start with a finite float brings the shown value back.
    void validateTextInput();
    // When `object` is a window that holds the mouse capture: releases it and ends any repetition
    // or drag.
    void releaseMouse(wxObject* object);
    // The keyboard focus goes to the text field, with all its text selected.
    void SetFocus() override;

    // |v| / 500 for |v| > 1, else 0.002.
    static float step(float value);

    CustomTextControl* getTextField() const { return textField; }
    wxGenericStaticBitmap* getArrow(bool up) const { return up ? upArrow : downArrow; }

private:
    void setupArrow(wxWindow* arrow);
    void OnHover(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMouseMotion(wxMouseEvent& event);
    void OnRightUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnKeyPressed(wxKeyEvent& event);
    void OnTextInput(wxCommandEvent& event);
    void OnTextInputFocusLost(wxFocusEvent& event);
    void OnTextInputFocusGet(wxFocusEvent& event);
    void OnTimer(wxTimerEvent& event);

    // Ends a press: the capture is released, the timer stopped, the drag over, both arrows normal.
    void endPress(wxWindow* arrow);
    bool isArrowCaptured() const;
    void showImage(int look, wxGenericStaticBitmap* arrow);
    void sendToParent(wxEvent& event);

    wxGenericStaticBitmap* upArrow = nullptr;
    wxGenericStaticBitmap* downArrow = nullptr;
    CustomTextControl* textField = nullptr;
    wxBoxSizer* sizer = nullptr;
    float pressValue = 0.f;
    float minimum = 0.f;
    float maximum = 0.f;
    float defaultValue = 0.f;
    int decimals = 0;
    int dragAnchor = 0;
    float value = 0.f;
    bool dragging = false;
    bool upwards = false;
    wxTimer repeatTimer;
};

} // namespace Tessra

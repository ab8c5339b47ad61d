#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Function.h"
#include "base/common/SharedPtr.h"
#include "base/math/RgbBytes.h"
#include "base/ui/EnviroConfig.h"
#include "base/ui/Tooltip.h"
#include "base/ui/WxUiUtils.h"

#include <wx/bitmap.h>

namespace Tessra {

// The skinned push or toggle button: a bordered panel that shows an optional bitmap and a centred
// label, takes the skin's `active` background while pressed and, when the left button is released
// inside it, sends wxEVT_BUTTON (its id, itself as the object) to its parent's event handler and
// then runs its callback. A button without ENABLED ignores presses and draws its disabled bitmap
// and a dimmed label; its native window stays enabled. It takes no keyboard focus.
// User-interface thread only.
class CustomButton : public TovelBorder {
public:
    enum ButtonBehavior {
        PUSH = 0,
        TOGGLE = 1,
    };

    static constexpr int LABEL_PIXEL_HEIGHT = 12;
    static constexpr int MIN_HEIGHT = 28;

    // `disabledBitmap` is drawn without ENABLED when it is valid, else `bitmap`; either may be
    // invalid (no bitmap). `callback` may be empty.
    CustomButton(wxWindow* parent, EnviroConfig const& config, int id, wxString const& label, wxBitmap const& bitmap,
                 wxBitmap const& disabledBitmap, SharedPtr<Function<void()>> callback, ButtonBehavior behaviour,
                 Flags<TovelBorderState> flags);
    ~CustomButton() override;

    // Set the background or label colour; the next paint shows it.
    void setBgColor(RgbBytes colour);
    void setFgColor(RgbBytes colour);

    // Stores the toggle state and shows its colours; sends nothing and runs no callback.
    void setToggled(bool toggled);
    bool isToggled() const { return toggled; }
    bool isPressed() const { return pressed; }

    // The first call makes the button's tooltip, later ones replace its text.
    void setTooltip(wxString const& text);
    Tooltip* getTooltip() const { return tooltip.get(); }

    wxString const& getLabelText() const { return label; }

    // Sets or clears ENABLED and repaints: true when that changed the state, false when the button
    // already was so.
    bool Enable(bool enable = true) override;
    // Marks the button HOVERED, as the mouse does; it takes no keyboard focus.
    void SetFocus() override;
    bool HasFocus() const override;
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

    // Paints the frame, the bitmap and the label over the whole of `dc` as the paint handler does.
    virtual void paint(wxDC& dc);

protected:
    virtual void OnMouseDown(wxMouseEvent& event);
    virtual void OnMouseUp(wxMouseEvent& event);
    virtual void OnCaptureLost(wxMouseCaptureLostEvent& event);
    virtual void OnButtonPaint(wxPaintEvent& event);

    // Back to the rest background and not pressed, with the capture released.
    void endPress();
    void showColours(RgbBytes background, RgbBytes foreground);

    wxString label;
    wxBitmap disabledBitmap;
    wxBitmap bitmap;
    bool pressed = false;
    bool isToggleButton;
    bool toggled = false;
    EnviroConfig skin;
    SharedPtr<Function<void()>> callback;
    AutoPtr<Tooltip> tooltip;

    friend class CustomDropdownButton;
};

} // namespace Tessra

#pragma once

#include "base/common/Flags.h"
#include "base/math/Bucket.h"
#include "base/math/RgbBytes.h"
#include "base/string/String.h"
#include "base/ui/EnviroConfig.h"

#include <cstdint>
#include <wx/colour.h>
#include <wx/pen.h>
#include <wx/window.h>

class wxBoxSizer;
class wxDC;

namespace Tessra {

// The opaque toolkit colour of a skin colour.
inline wxColour toWxColour(RgbBytes const colour) {
    return wxColour(colour.r, colour.g, colour.b, wxALPHA_OPAQUE);
}

// The toolkit's wide text of a String, code unit for code unit, and back.
wxString toWxString(String const& text);
String fromWxString(wxString const& text);

// The look and behaviour of a bordered panel, as bit flags.
enum class TovelBorderState : std::uint32_t {
    // The mouse is over the panel (buttons also set it from SetFocus).
    HOVERED = 2,
    // The control reacts to the mouse and shows its normal bitmap.
    ENABLED = 4,
    // No outer frame and no bottom lines.
    FLAT = 8,
};
TESSRA_FLAGS_OPERATORS(TovelBorderState)

// The bordered panel under every skinned button and combo box: a plain window that paints a
// one-pixel double frame with a lit bottom edge, follows the mouse's hover and can hold one child
// window that fills it. User-interface thread only.
class TovelBorder : public wxWindow {
public:
    // Creates the window (default position and size, style 0) and binds the paint, enter and leave
    // handlers. A derived control that binds a paint handler of its own paints with that instead.
    TovelBorder(Flags<TovelBorderState> flags, wxWindow* parent, int id);
    ~TovelBorder() override;

    // Paints the frame over `area` (end exclusive) with the transparent brush: the outer rectangle
    // in OUTER unless FLAT; the inner one (the whole area when FLAT) in SELECTED when HOVERED and
    // ENABLED, else INNER; unless FLAT the bottom row in BOTTOM_OUTER at its two end pixels and
    // BOTTOM_INNER between them.
    static void draw(wxDC& dc, Bucket const& area, Flags<TovelBorderState> flags);

    // Makes `child` fill the panel inside a 2-pixel border, in a new horizontal sizer; a child
    // added before stays a child window but is no longer laid out by the panel.
    void addChild(wxWindow* child);

    Flags<TovelBorderState> getState() const { return state; }
    wxWindow* getChild() const { return child; }

    static wxPen OUTER();
    static wxPen SELECTED();
    static wxPen INNER();
    static wxPen BOTTOM_OUTER();
    static wxPen BOTTOM_INNER();

protected:
    void OnPaint(wxPaintEvent& event);
    // Set and clear HOVERED and repaint; the event is not passed on.
    void MyOnEnter(wxMouseEvent& event);
    void MyOnLeave(wxMouseEvent& event);

    wxBoxSizer* sizer = nullptr;
    wxWindow* child = nullptr;
    Flags<TovelBorderState> state;
};

namespace Utils {

// Gives `window` and every window below it, depth first, the skin's background and foreground
// colours; text buttons also take the skin's link colour as their normal and hover colour.
void applySkinRecursive(wxWindow* window, EnviroConfig const& config);

} // namespace Utils

} // namespace Tessra

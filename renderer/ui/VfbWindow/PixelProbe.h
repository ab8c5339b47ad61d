#pragma once

#include "base/math/Pixel.h"

#include <wx/frame.h>
#include <wx/image.h>

class wxStaticBitmap;

namespace Tessra {

class CustomStaticText;
class DrawPane;

// The floating window that shows, while the right button is held over the image, the image
// position under the pointer, the displayed channel's colour there before and after colour
// mapping, the mapped colour in 8 bits and a swatch of it. It sits 20 pixels right of and below
// the pointer and asks the pane for its values. User-interface thread only.
class PixelProbe : public wxFrame {
public:
    static constexpr int POINTER_GAP = 20;
    static constexpr int SWATCH_WIDTH = 45;
    static constexpr int SWATCH_HEIGHT = 27;

    PixelProbe(DrawPane* pane, wxPoint screenPosition);
    ~PixelProbe() override;

    // Moves the probe for the pointer at a screen position and shows the values there; a pointer
    // off the image changes nothing.
    void updatePosition(wxPoint screenPosition);

    // The 8-bit value of a mapped component and of an alpha.
    static int componentByte(float value);
    static int alphaByte(float alpha);

    CustomStaticText* positionText = nullptr;
    CustomStaticText* unmappedText = nullptr;
    CustomStaticText* mappedText = nullptr;
    CustomStaticText* byteText = nullptr;
    wxStaticBitmap* swatch = nullptr;
    wxImage swatchImage;

private:
    void OnMotion(wxMouseEvent& event);

    Pixel probePosition;
    DrawPane* pane;
};

} // namespace Tessra

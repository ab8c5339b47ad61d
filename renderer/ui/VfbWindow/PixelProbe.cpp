/*
 * Follows the pointer with a floating frame of colour readings. The constructor builds empty texts
 * and a blank swatch, then updatePosition asks the pane for the pixel under a screen position and
 * fills them; OnMotion feeds the same method with the moves that land on the probe itself. The two
 * are tied by probePosition, the frame's corner on screen: updatePosition stores it and OnMotion
 * uses it to turn window coordinates back into screen ones.
 */
#include "renderer/ui/VfbWindow/PixelProbe.h"

#include "base/ui/CustomComboBox.h"
#include "renderer/ui/VfbWindow/DrawPane.h"
#include "renderer/ui/VfbWindow/VfbFrame.h"

#include <wx/sizer.h>
#include <wx/statbmp.h>

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

constexpr int TEXT_BORDER = 7;
constexpr int SWATCH_TOP = 3;
constexpr int POSITION_TOP = 1;

CustomStaticText* emptyText(wxWindow* const parent) {
    return new CustomStaticText(parent, wxID_ANY, String(), 0, wxDefaultSize);
}

} // namespace

int PixelProbe::componentByte(float const value) {
    // Without this test std::min(1, NaN) would give 1 and a NaN component would read 255.
    if (std::isnan(value)) {
        return 0;
    }
    // Clamped, then rounded to the nearest integer; 0.5 gives 127.5, a tie that the default
    // rounding mode takes to the even 128.
    return int(std::nearbyint(std::max(0.f, std::min(1.f, value)) * 255.f));
}

int PixelProbe::alphaByte(float const alpha) {
    float const a = std::min(1.f, alpha);
    // Adding a half before the cut rounds halves up; negative alpha reads 0 and alpha above 1
    // reads 255.
    return a < 0.f ? 0 : int(a * 255.f + 0.5f);
}

PixelProbe::PixelProbe(DrawPane* const pane, wxPoint const screenPosition) : pane(pane) {
    Create(pane->GetParent(), wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
           wxFRAME_NO_TASKBAR | wxFRAME_FLOAT_ON_PARENT, wxFrameNameStr);
    positionText = emptyText(this);
    unmappedText = emptyText(this);
    mappedText = emptyText(this);
    byteText = emptyText(this);
    swatchImage.Create(SWATCH_WIDTH, SWATCH_HEIGHT, true);
    swatch = new wxStaticBitmap(this, wxID_ANY, wxBitmap(swatchImage), wxDefaultPosition, wxDefaultSize, 0);

    auto* const column = new wxBoxSizer(wxVERTICAL);
    column->Add(swatch, 0, wxTOP, SWATCH_TOP);
    column->Add(positionText, 0, wxTOP, POSITION_TOP);
    auto* const row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(column, 0, wxALL, TEXT_BORDER);
    row->Add(unmappedText, 0, wxALL, TEXT_BORDER);
    row->Add(mappedText, 0, wxALL, TEXT_BORDER);
    row->Add(byteText, 0, wxALL, TEXT_BORDER);
    // Needs the texts and the swatch to exist, and comes before Fit so that the frame is sized to
    // real readings.
    updatePosition(screenPosition);
    SetSizer(row);
    Fit();
    Bind(wxEVT_MOTION, &PixelProbe::OnMotion, this);
    Show(true);
}

PixelProbe::~PixelProbe() = default;

void PixelProbe::updatePosition(wxPoint const screenPosition) {
    Rgb unmapped;
    Rgb mapped;
    float alpha = 0.f;
    Pixel pixel;
    if (!pane->getDisplayedColor(pane->ScreenToClient(screenPosition), unmapped, mapped, alpha, pixel)) {
        return;
    }
    Freeze();
    probePosition = Pixel(screenPosition.x + POINTER_GAP, screenPosition.y + POINTER_GAP);
    // With this flag a size of -1 means "keep the present one", so the frame only moves.
    SetSize(probePosition.x, probePosition.y, -1, -1, wxSIZE_USE_EXISTING);
    int const red = componentByte(mapped.r);
    int const green = componentByte(mapped.g);
    int const blue = componentByte(mapped.b);
    positionText->SetLabel(wxString::Format("Position:\n%d\n%d", pixel.x, pixel.y));
    unmappedText->SetLabel(wxString::Format("Original RGB:\nR: %.5f\nG: %.5f\nB: %.5f\nA: %.5f", unmapped.r, unmapped.g,
                                            unmapped.b, alpha));
    mappedText->SetLabel(
        wxString::Format("Mapped RGB:\nR: %.5f\nG: %.5f\nB: %.5f\nA: %.5f", mapped.r, mapped.g, mapped.b, alpha));
    byteText->SetLabel(
        wxString::Format("Mapped RGB 8-bit:\nR: %d\nG: %d\nB: %d\nA: %d", red, green, blue, alphaByte(alpha)));
    swatchImage.SetRGB(wxRect(0, 0, SWATCH_WIDTH, SWATCH_HEIGHT), red, green, blue);
    // The control shows a bitmap converted from the image, so the recoloured image has to be
    // converted and set again.
    swatch->SetBitmap(wxBitmap(swatchImage));
    Thaw();
}

void PixelProbe::OnMotion(wxMouseEvent& event) {
    try {
        // For a pointer at (100, 50) the frame sits at (120, 70); a move at (5, 5) inside it then
        // stands for screen position (125, 75).
        updatePosition(wxPoint(probePosition.x + event.GetPosition().x, probePosition.y + event.GetPosition().y));
    } catch (std::exception const& error) {
        showInErrorWindow(error);
    }
}

} // namespace Tessra

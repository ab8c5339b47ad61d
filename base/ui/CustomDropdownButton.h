#pragma once

#include "base/common/Array.h"
#include "base/ui/CustomButton.h"

#include <wx/timer.h>
#include <wx/weakref.h>

namespace Tessra {

// A CustomButton that opens a column of further buttons, its entries, when it is held down for
// 150 ms: the user drags onto an entry and releases to run the entry's callback (no wxEVT_BUTTON is
// sent for an entry). A short click acts as the plain button. The entries are siblings of the
// button (children of its parent) and die with it. User-interface thread only.
class CustomDropdownButton : public CustomButton {
public:
    enum DropdownButtonBehavior {
        PUSH = 0,
        // The button itself toggles.
        TOGGLE = 1,
        // A push button that takes over the label and callback of the entry chosen, which takes
        // the button's in exchange.
        SWAP_ON_SELECT = 2,
    };

    static constexpr int HOLD_MS = 150;
    static constexpr int WIDTH = 73;
    static constexpr int HEIGHT = 24;

    // Index 0 of `ids`, `labels` and `callbacks` is the button's own, 1 to N the N entries'; there
    // is at least one label, and `ids` and `callbacks` hold at least as many elements as `labels`.
    CustomDropdownButton(wxWindow* parent, EnviroConfig const& config, Array<int> ids, Array<wxString> const& labels,
                         wxBitmap const& bitmap, wxBitmap const& disabledBitmap,
                         Array<SharedPtr<Function<void()>>> callbacks, DropdownButtonBehavior behaviour);
    ~CustomDropdownButton() override;

    int getEntryCount() const { return items.size(); }
    // Entry i, or null once it is gone.
    CustomButton* getEntry(int index) const { return items[index].get(); }

    // The button, then the drop-down marker in its bottom-right corner.
    void paint(wxDC& dc) override;

protected:
    void OnMouseDown(wxMouseEvent& event) override;
    void OnMouseUp(wxMouseEvent& event) override;
    void OnCaptureLost(wxMouseCaptureLostEvent& event) override;
    void OnButtonPaint(wxPaintEvent& event) override;

private:
    void OnButtonTimer(wxTimerEvent& event);
    void OnMouseMotion(wxMouseEvent& event);

    // Whether `position`, in the button's coordinates, lies on `candidate` (a sibling or itself).
    bool covers(wxWindow const* candidate, wxPoint position) const;
    void hideEntries();
    // Moves the entries into their column: entry i at (X, Y + (i + 1) · H) below the button.
    void placeEntries();

    // Weak: the parent may destroy the entries before the button.
    Array<wxWeakRef<CustomButton>> items;
    wxTimer holdTimer;
    bool swapOnSelect;
    wxWindow* lastHovered;
};

} // namespace Tessra

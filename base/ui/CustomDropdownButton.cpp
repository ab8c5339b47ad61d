/*
 * Turns one button into a press, drag and release menu. The constructor makes the entries as
 * hidden siblings; a press places them below the button and starts the hold timer, whose tick
 * shows them, motion moves the highlight, and a release runs the callback of the entry under the
 * pointer and hides the column. The button handles the mouse in its own coordinates, so a hit on
 * an entry is worked out from window positions. The pressed flag gates both the timer and the
 * release.
 */
#include "base/ui/CustomDropdownButton.h"

#include "base/common/Assert.h"

#include <utility>
#include <wx/dcclient.h>

namespace Tessra {

namespace {

constexpr int HOLD_TIMER_ID = 0;
// The drop-down marker: a right triangle of this size, 2 pixels in from the bottom-right corner.
constexpr int MARKER_INSET = 2;
constexpr int MARKER_SIZE = 8;
constexpr unsigned char MARKER_DISABLED = 135;

} // namespace

// Index 0 of the arrays goes to the base button and index i + 1 to entry i, so three labels give
// two entries. Entries are push buttons even when the button itself toggles.
CustomDropdownButton::CustomDropdownButton(wxWindow* const parent, EnviroConfig const& config, Array<int> ids,
                                           Array<wxString> const& labels, wxBitmap const& bitmap,
                                           wxBitmap const& disabledBitmap, Array<SharedPtr<Function<void()>>> callbacks,
                                           DropdownButtonBehavior const behaviour)
    : CustomButton(parent, config, ids[0], labels[0], bitmap, disabledBitmap, callbacks[0],
                   behaviour == TOGGLE ? CustomButton::TOGGLE : CustomButton::PUSH, TovelBorderState::ENABLED),
      items(labels.size() - 1),
      swapOnSelect(behaviour == SWAP_ON_SELECT),
      lastHovered(this) {
    wxPoint const origin = GetPosition();
    for (int i = 0; i < items.size(); ++i) {
        auto* const entry = new CustomButton(parent, config, ids[i + 1], labels[i + 1], wxNullBitmap, wxNullBitmap,
                                             callbacks[i + 1], CustomButton::PUSH, TovelBorderState::ENABLED);
        entry->Move(origin.x, origin.y + HEIGHT * (i + 1));
        entry->Hide();
        entry->SetMinSize(wxSize(WIDTH, HEIGHT));
        entry->SetSize(wxSize(WIDTH, HEIGHT));
        items[i] = entry;
    }
    assertLibStarted();
    holdTimer.SetOwner(this, HOLD_TIMER_ID);
    Bind(wxEVT_TIMER, &CustomDropdownButton::OnButtonTimer, this);
    Bind(wxEVT_MOTION, &CustomDropdownButton::OnMouseMotion, this);
    SetMinSize(wxSize(WIDTH, HEIGHT));
    SetSize(wxSize(WIDTH, HEIGHT));
}

// Deletes the entries that still exist; for one already destroyed the weak reference gives null,
// and deleting null does nothing.
CustomDropdownButton::~CustomDropdownButton() {
    holdTimer.Stop();
    for (wxWeakRef<CustomButton> const& entry : items) {
        delete entry.get();
    }
}

// Shifts the point by the difference of the two origins, which works because both are relative to
// the same parent. With the button at (10, 20) and entry 0 at (10, 44), the point (5, 30) becomes
// (5, 6) and lies on the entry.
bool CustomDropdownButton::covers(wxWindow const* const candidate, wxPoint const position) const {
    wxPoint const offset = GetPosition() - candidate->GetPosition();
    return wxRect(candidate->GetSize()).Contains(position + offset);
}

void CustomDropdownButton::hideEntries() {
    for (wxWeakRef<CustomButton> const& entry : items) {
        if (entry) {
            entry->Hide();
        }
    }
}

void CustomDropdownButton::placeEntries() {
    wxPoint const origin = GetPosition();
    int const height = GetSize().y;
    for (int i = 0; i < items.size(); ++i) {
        if (CustomButton* const entry = items[i].get()) {
            entry->Move(origin.x, origin.y + (i + 1) * height);
        }
    }
}

void CustomDropdownButton::OnMouseDown(wxMouseEvent& event) {
    CustomButton::OnMouseDown(event);
    if (pressed) {
        // The button may have moved since its entries were placed (a sizer lays it out after its
        // construction): the hidden entries go below it now, so that a quick release chooses by
        // the column the hold would show, and never by a spot on the button itself.
        placeEntries();
        holdTimer.StartOnce(HOLD_MS);
        lastHovered = this;
    }
}

void CustomDropdownButton::OnButtonTimer(wxTimerEvent&) {
    // A tick that arrives when the press is over must not open the column.
    if (!pressed) {
        return;
    }
    placeEntries();
    for (wxWeakRef<CustomButton> const& entry : items) {
        if (entry) {
            entry->state.clear(TovelBorderState::HOVERED);
            entry->Raise();
            entry->Show();
        }
    }
}

void CustomDropdownButton::OnMouseMotion(wxMouseEvent& event) {
    auto const mark = [&](CustomButton& candidate) {
        if (!covers(&candidate, event.GetPosition())) {
            candidate.state.clear(TovelBorderState::HOVERED);
            return;
        }
        candidate.state.set(TovelBorderState::HOVERED);
        // Repaints only when the pointer reaches a window other than the last one, not on each
        // motion.
        if (&candidate != lastHovered) {
            candidate.Refresh();
            if (lastHovered) {
                lastHovered->Refresh();
            }
            lastHovered = &candidate;
            Refresh();
        }
    };
    mark(*this);
    for (wxWeakRef<CustomButton> const& entry : items) {
        if (entry) {
            mark(*entry);
        }
    }
}

void CustomDropdownButton::OnMouseUp(wxMouseEvent& event) {
    if (!pressed) {
        return;
    }
    holdTimer.Stop();
    // A release on a spot an entry covers chooses it, shown or not.
    int chosen = -1;
    for (int i = 0; i < items.size(); ++i) {
        CustomButton* const entry = items[i].get();
        if (!entry) {
            continue;
        }
        if (covers(entry, event.GetPosition())) {
            // The copied pointer keeps the function alive while it runs, even if the callback
            // replaces the entry's own.
            if (SharedPtr<Function<void()>> const run = entry->callback) {
                (*run)();
            }
            chosen = i;
        }
        entry->Hide();
    }
    state.clear(TovelBorderState::HOVERED);
    // If the base handler ends in the destruction of this button, the weak reference turns null
    // and no member is read afterwards.
    wxWeakRef<CustomDropdownButton> const self(this);
    CustomButton::OnMouseUp(event);
    if (!self || !swapOnSelect || chosen == -1 || isToggleButton || !items[chosen]) {
        return;
    }
    CustomButton& entry = *items[chosen];
    // The entry's callback has already run by now, so the exchange only affects later clicks. With
    // the button on A and entries B and C, choosing C leaves the button on C and the entries on B
    // and A; the ids stay put.
    std::swap(label, entry.label);
    std::swap(callback, entry.callback);
    Refresh();
    entry.Refresh();
}

void CustomDropdownButton::OnCaptureLost(wxMouseCaptureLostEvent& event) {
    CustomButton::OnCaptureLost(event);
    hideEntries();
}

void CustomDropdownButton::paint(wxDC& dc) {
    CustomButton::paint(dc);
    wxSize const size = dc.GetSize();
    int const right = size.x - MARKER_INSET;
    int const bottom = size.y - MARKER_INSET;
    // For a 73 by 24 area, right is 71 and bottom 22, so the corners are (71, 22), (63, 22) and
    // (71, 14).
    wxPoint const corners[] = {{right, bottom}, {right - MARKER_SIZE, bottom}, {right, bottom - MARKER_SIZE}};
    bool const enabled = state.has(TovelBorderState::ENABLED);
    wxColour const fill =
        enabled ? toWxColour(skin.accent) : wxColour(MARKER_DISABLED, MARKER_DISABLED, MARKER_DISABLED);
    dc.SetBrush(wxBrush(fill, wxBRUSHSTYLE_SOLID));
    dc.SetPen(enabled && state.has(TovelBorderState::HOVERED) ? SELECTED() : INNER());
    dc.DrawPolygon(3, corners, 0, 0, wxODDEVEN_RULE);
}

void CustomDropdownButton::OnButtonPaint(wxPaintEvent&) {
    {
        // The paint context ends with this block, before the entries are invalidated.
        wxPaintDC dc(this);
        paint(dc);
    }
    for (wxWeakRef<CustomButton> const& entry : items) {
        if (entry) {
            entry->Refresh();
        }
    }
}

} // namespace Tessra

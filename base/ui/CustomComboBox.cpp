/*
 * Implements a combo box whose list is a separate panel beside it in the parent window. setData
 * builds the panel with one row for each entry, and `selected` holds an index into `items`, or -1
 * for none. Clicks, keys and the wheel set that index and pass through selectionChanged, which
 * highlights the row and notifies the parent. Losing the focus closes the list, and the time and
 * place of that loss keep the same mouse press from opening it again.
 */
#include "base/ui/CustomComboBox.h"

#include "base/system/Resources.h"
#include "base/ui/EmbeddedImages.h"
#include "base/ui/WindowImages.h"

#include <algorithm>
#include <chrono>
#include <wx/dcclient.h>
#include <wx/sizer.h>

namespace Tessra {

namespace {

constexpr int ROW_TEXT_BORDER = 6;
constexpr int ARROW_INSET = 2;
constexpr int LABEL_X = 8;
// The label is centred in the height less the frame's two 2-pixel edges.
constexpr int FRAME_EDGES = 4;

// A steady clock keeps the reopen guard independent of changes to the calendar time.
std::int64_t steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void setPixelHeight(wxWindow& window, int const height) {
    wxFont font = window.GetFont();
    font.SetPixelSize(wxSize(0, height));
    window.SetFont(font);
}

// Colours the children too, because a row's label has a background of its own that would otherwise
// cover the row's colour.
void setBackgroundRecursive(wxWindow& window, wxColour const& colour) {
    window.SetBackgroundColour(colour);
    for (wxWindow* const child : window.GetChildren()) {
        setBackgroundRecursive(*child, colour);
    }
}

} // namespace

CustomStaticText::CustomStaticText(wxWindow* const parent, int const id, String const& text, unsigned int const style,
                                   wxSize const size)
    : wxGenericStaticText(parent, id, toWxString(text), wxDefaultPosition, size, long(style), wxStaticTextNameStr) {
    setPixelHeight(*this, PIXEL_HEIGHT);
}

CustomStaticText::~CustomStaticText() = default;

void CustomStaticText::setTooltip(wxString const& text) {
    Tooltip::attach(tooltip, this, text);
}

CustomComboBox::CustomComboBox(wxWindow* const parent, int const id, int const width)
    : TovelBorder(TovelBorderState::ENABLED, parent, id),
      arrowBitmap(_wxConvertMemoryToBitmap(IMAGE_COMBOBOX, IMAGE_COMBOBOX_SIZE, wxBITMAP_TYPE_ANY)) {
    // At least as high as the arrow with its insets; the toolkit's default window is lower.
    int const createdHeight = std::max(GetSize().y, MIN_HEIGHT);
    SetMinSize(wxSize(width, createdHeight));
    SetMaxSize(wxSize(width, createdHeight));
    Bind(wxEVT_LEFT_DOWN, &CustomComboBox::OnLeftDown, this);
    // The toolkit reports the second press of a quick pair as a double click only.
    Bind(wxEVT_LEFT_DCLICK, &CustomComboBox::OnLeftDown, this);
    Bind(wxEVT_KILL_FOCUS, &CustomComboBox::OnFocusLost, this);
    Bind(wxEVT_KEY_UP, &CustomComboBox::OnKey, this);
    Bind(wxEVT_PAINT, &CustomComboBox::OnComboboxPaint, this);
    Bind(wxEVT_MOUSEWHEEL, &CustomComboBox::OnScroll, this);
    // Builds an empty list, so that `dropdown` is never null for the handlers, which use it
    // without a check. The null arrays are not read at a count of 0.
    setData(nullptr, nullptr, 0);
    SetMinSize(wxSize(width, MIN_HEIGHT));
    SetSize(wxSize(width, createdHeight));
}

// The list panel belongs to the parent and goes with it.
CustomComboBox::~CustomComboBox() = default;

// `labels` and `ids` run in parallel and must hold `count` entries each. The old panel is
// destroyed with its rows, and no event is sent for the selection that is dropped.
void CustomComboBox::setData(String const* const labels, int const* const ids, int const count) {
    if (dropdown) {
        dropdown->Destroy();
    }
    // A child of the parent rather than of this box, so that the list can extend below the box
    // without being clipped to it.
    dropdown = new wxWindow(GetParent(), wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE);
    dropdown->Hide();
    dropdownSizer = new wxBoxSizer(wxVERTICAL);
    dropdown->SetSizer(dropdownSizer);

    items.resize(count, false);
    Array<wxWindow*> rows(count);
    for (int i = 0; i < count; ++i) {
        auto* const row = new wxWindow(dropdown, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0);
        auto* const text = new CustomStaticText(row, wxID_ANY, labels[i], 0, wxDefaultSize);
        text->SetForegroundColour(toWxColour(skin.foreground));
        auto* const rowSizer = new wxBoxSizer(wxHORIZONTAL);
        rowSizer->Add(text, 1, wxEXPAND | wxLEFT | wxRIGHT, ROW_TEXT_BORDER);
        row->SetSizerAndFit(rowSizer);
        items[i] = Item(labels[i], ids[i], text);
        dropdownSizer->Add(row, 1, wxEXPAND);
        text->Bind(wxEVT_LEFT_UP, &CustomComboBox::OnDropdownClick, this);
        text->Bind(wxEVT_ENTER_WINDOW, &CustomComboBox::OnMouseEnter, this);
        rows[i] = row;
    }
    dropdown->Fit();
    // The old index referred to the previous entries.
    selected = -1;
    // The new list shows the skin at once, not only from its first highlight.
    colorDropdown(nullptr);

    // The focus may be in the panel or a row instead of the box; binding the same handlers there
    // keeps keys, wheel and closing on focus loss working.
    auto const bindListEvents = [this](wxWindow& window) {
        window.Bind(wxEVT_KILL_FOCUS, &CustomComboBox::OnFocusLost, this);
        window.Bind(wxEVT_KEY_UP, &CustomComboBox::OnKey, this);
        window.Bind(wxEVT_MOUSEWHEEL, &CustomComboBox::OnScroll, this);
    };
    bindListEvents(*dropdown);
    for (wxWindow* const row : rows) {
        bindListEvents(*row);
    }
}

// `text` is an entry's label and its parent is the row to highlight; null highlights nothing. The
// whole panel is reset first, which clears the previous highlight. `selected` stays as it is, so
// hovering can use this too.
void CustomComboBox::colorDropdown(wxWindow* const text) {
    setBackgroundRecursive(*dropdown, toWxColour(skin.background));
    if (text && text->GetParent()) {
        setBackgroundRecursive(*text->GetParent(), SELECTED().GetColour());
    }
    dropdown->Refresh();
}

void CustomComboBox::selectionChanged(bool const notify) {
    if (selected == -1) {
        return;
    }
    colorDropdown(items[selected].text);
    if (!notify) {
        return;
    }
    // The event carries the index as its int and the entry's id as its extra long: choosing the
    // third entry with id 40 sends 2 and 40.
    wxCommandEvent event(wxEVT_COMBOBOX, GetId());
    event.SetInt(selected);
    event.SetExtraLong(items[selected].id);
    GetParent()->GetEventHandler()->ProcessEvent(event);
}

// The loop runs to the end, so among equal ids the last one wins: ids 5, 7, 5 and a request for 5
// select index 2. An unknown id leaves nothing selected and sends no event, even with `notify`
// set.
void CustomComboBox::selectId(int const id, bool const notify) {
    selected = -1;
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].id == id) {
            selected = i;
        }
    }
    selectionChanged(notify);
}

int CustomComboBox::getSelectedId() const {
    return selected == -1 ? -1 : items[selected].id;
}

void CustomComboBox::showDropdown(bool const show) {
    dropdown->Show(show);
    // The frame is drawn as hovered while the list is open, so the box needs a repaint when that
    // changes.
    Refresh();
}

bool CustomComboBox::isDropdownShown() const {
    return dropdown->IsShown();
}

bool CustomComboBox::isInside(wxPoint const screenPoint) const {
    if (wxRect(GetScreenPosition(), GetSize()).Contains(screenPoint)) {
        return true;
    }
    // A hidden list keeps its old rectangle, so it counts only while shown.
    return isDropdownShown() && wxRect(dropdown->GetScreenPosition(), dropdown->GetSize()).Contains(screenPoint);
}

void CustomComboBox::closeDropdown() {
    dropdown->Hide();
    Refresh();
}

void CustomComboBox::moveSelection(int const index) {
    selected = index;
    // Also highlights the entry.
    selectionChanged(true);
}

void CustomComboBox::OnLeftDown(wxMouseEvent&) {
    // A press on the box can first take the focus away, which closes the list, and then arrive
    // here. Without this check that one press would close the list and open it again.
    if (steadyMilliseconds() - lastFocusLossTime <= REOPEN_GUARD_MS && wxGetMousePosition() == lastFocusLossPosition) {
        return;
    }
    // The list is placed in the parent's client coordinates, hence the way through screen
    // coordinates: a box whose client area starts at (10, 20) and that is 28 high puts the list at
    // (10, 48).
    wxPoint const below = GetParent()->ScreenToClient(ClientToScreen(wxPoint(0, GetSize().y)));
    dropdown->SetSize(GetClientSize().x, dropdown->GetSize().y);
    // Lifts the list above sibling windows that would otherwise cover it.
    dropdown->Raise();
    dropdown->Move(below);
    SetFocus();
    showDropdown(!isDropdownShown());
}

void CustomComboBox::OnFocusLost(wxFocusEvent& event) {
    // Recorded for the check in OnLeftDown, which compares both the position and the time.
    lastFocusLossPosition = wxGetMousePosition();
    lastFocusLossTime = steadyMilliseconds();
    closeDropdown();
    // Lets the toolkit's own focus handling go on.
    event.Skip();
}

void CustomComboBox::OnDropdownClick(wxMouseEvent& event) {
    for (int i = 0; i < items.size(); ++i) {
        // The handler is shared by the labels, so the entry is found by the window that sent the
        // event.
        if (items[i].text == event.GetEventObject()) {
            selected = i;
            selectionChanged(true);
            closeDropdown();
            return;
        }
    }
}

void CustomComboBox::OnMouseEnter(wxMouseEvent& event) {
    colorDropdown(dynamic_cast<wxWindow*>(event.GetEventObject()));
}

void CustomComboBox::OnScroll(wxMouseEvent& event) {
    int const rotation = event.GetWheelRotation();
    int const last = items.size() - 1;
    // One event moves one entry, however large the rotation. With nothing selected, scrolling down
    // goes from -1 to entry 0 and scrolling up does nothing; in an empty list `last` is -1 and
    // neither branch runs.
    if (rotation < 0 && selected < last) {
        moveSelection(selected + 1);
    } else if (rotation > 0 && selected > 0) {
        moveSelection(selected - 1);
    }
}

void CustomComboBox::OnKey(wxKeyEvent& event) {
    int const key = event.GetKeyCode();
    if (key == WXK_DOWN && selected < items.size() - 1) {
        moveSelection(selected + 1);
    } else if (key == WXK_UP && selected > 0) {
        moveSelection(selected - 1);
    } else if (isDropdownShown()) {
        closeDropdown();
    }
}

void CustomComboBox::paint(wxDC& dc) {
    wxFont font = dc.GetFont().IsOk() ? dc.GetFont() : GetFont();
    font.SetPixelSize(wxSize(0, LABEL_PIXEL_HEIGHT));
    dc.SetFont(font);
    dc.SetTextForeground(GetForegroundColour());
    wxSize const size = dc.GetSize();
    // A copy, so that drawing an open list as hovered does not change the stored state.
    Flags<TovelBorderState> look = state;
    look.set(TovelBorderState::HOVERED, state.has(TovelBorderState::HOVERED) || isDropdownShown());
    draw(dc, Bucket(Pixel(0, 0), Pixel(size.x, size.y)), look);
    if (arrowBitmap.IsOk()) {
        // Placed from the right edge: a width of 200 and an arrow of 20 give x = 200 - 2 - 20 =
        // 178.
        dc.DrawBitmap(arrowBitmap, size.x - ARROW_INSET - arrowBitmap.GetWidth(), ARROW_INSET, false);
    }
    if (selected != -1) {
        wxString const label = toWxString(items[selected].label);
        wxSize const text = dc.GetTextExtent(label);
        // At a height of 28 and a text height of 14 this gives (28 - 4 - 14) / 2 + 2 = 7.
        dc.DrawText(label, LABEL_X, (size.y - FRAME_EDGES - text.y) / 2 + FRAME_EDGES / 2);
    }
}

void CustomComboBox::OnComboboxPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    paint(dc);
}

} // namespace Tessra

#pragma once

#include "base/common/Array.h"
#include "base/common/AutoPtr.h"
#include "base/string/String.h"
#include "base/ui/EnviroConfig.h"
#include "base/ui/Tooltip.h"
#include "base/ui/WxUiUtils.h"

#include <cstdint>
#include <wx/bitmap.h>
#include <wx/generic/stattextg.h>

class wxBoxSizer;

namespace Tessra {

// The skinned static text: a static text with a 12-pixel font, which can own a Tooltip. It is the
// toolkit's generic static text, which has a window of its own and so hears the mouse come and go.
class CustomStaticText : public wxGenericStaticText {
public:
    static constexpr int PIXEL_HEIGHT = 12;

    CustomStaticText(wxWindow* parent, int id, String const& text, unsigned int style, wxSize size);
    ~CustomStaticText() override;

    // The first call makes the text's tooltip, later ones replace its text.
    void setTooltip(wxString const& text);
    Tooltip* getTooltip() const { return tooltip.get(); }

private:
    AutoPtr<Tooltip> tooltip;
};

// The skinned single-choice list: a bordered panel that shows the selected entry's label and an
// arrow, and opens a list panel of entries below itself (a sibling, child of the same parent).
// Choosing an entry, or moving the selection with the wheel or the up and down arrow keys, sends
// wxEVT_COMBOBOX to the parent's event handler with the combo box's id, the entry's index as its
// int and the entry's id as its extra long. User-interface thread only.
class CustomComboBox : public TovelBorder {
public:
    struct Item {
        String label;
        int id = 0;
        CustomStaticText* text = nullptr;

        Item() = default;
        Item(String label, int const id, CustomStaticText* const text) : label(std::move(label)), id(id), text(text) {}
    };

    static constexpr int MIN_HEIGHT = 24;
    static constexpr int LABEL_PIXEL_HEIGHT = 12;
    // A press this soon after a focus loss, at the same pointer position, is the click that closed
    // the list and does not open it again.
    static constexpr std::int64_t REOPEN_GUARD_MS = 65;

    CustomComboBox(wxWindow* parent, int id, int width);
    ~CustomComboBox() override;

    // Replaces every entry by `count` entries of these labels and ids, in order, in a new closed
    // list; nothing is selected afterwards.
    void setData(String const* labels, int const* ids, int count);
    // Selects the last entry with `id` (none when no entry has it); notifies only when `notify`.
    void selectId(int id, bool notify);
    // The id of the selected entry, -1 when none.
    int getSelectedId() const;
    int getSelectedIndex() const { return selected; }
    // Highlights the selected entry and, when `notify`, tells the parent; nothing without one.
    void selectionChanged(bool notify);
    void showDropdown(bool show);
    bool isDropdownShown() const;
    // Whether the screen point lies on the combo box or, while the list is shown, on the list.
    bool isInside(wxPoint screenPoint) const;
    // Highlights the row of the entry whose text window is `text`.
    void colorDropdown(wxWindow* text);

    wxWindow* getDropdown() const { return dropdown; }
    Array<Item> const& getItems() const { return items; }

    // Paints the frame, the arrow and the selected label over the whole of `dc`.
    void paint(wxDC& dc);

private:
    void OnLeftDown(wxMouseEvent& event);
    void OnScroll(wxMouseEvent& event);
    void OnDropdownClick(wxMouseEvent& event);
    void OnMouseEnter(wxMouseEvent& event);
    void OnKey(wxKeyEvent& event);
    void OnFocusLost(wxFocusEvent& event);
    void OnComboboxPaint(wxPaintEvent& event);

    // Selects entry `index`, highlights it and tells the parent.
    void moveSelection(int index);
    // Hides the list and repaints the combo box.
    void closeDropdown();

    EnviroConfig skin;
    wxBitmap arrowBitmap;
    wxWindow* dropdown = nullptr;
    wxBoxSizer* dropdownSizer = nullptr;
    wxPoint lastFocusLossPosition;
    std::int64_t lastFocusLossTime = 0;
    Array<Item> items;
    int selected = -1;
};

} // namespace Tessra

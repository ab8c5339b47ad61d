/*
 * Builds the scrolled column of saved renders and the buttons stacked in it. A button has the pane
 * as its parent and takes its place in the column once the pane's add has inserted it. Inside a
 * button, a vertical sizer stacks the image over a panel, whose own row holds the caption and the
 * icons. A click on an icon runs the function given at construction with the whole button as
 * argument, so the receiver can tell which entry is meant.
 */
#include "renderer/ui/VfbWindow/HistoryWidgets.h"

#include "base/ui/CustomButton.h"
#include "base/ui/CustomComboBox.h"
#include "base/ui/EmbeddedImages.h"
#include "base/ui/WindowImages.h"

#include <wx/bmpbuttn.h>
#include <wx/sizer.h>

namespace Tessra {

namespace {

wxColour const BUTTON_BACKGROUND(37, 37, 37);
constexpr int PANE_WIDTH = 200;
constexpr int PANE_HEIGHT = 500;
// Room around the image: 2 pixels on each side, and 3 rows besides the caption row.
constexpr int IMAGE_SIDE_ROOM = 4;
constexpr int EXTRA_ROWS = 3;
constexpr int TOP_SPACE = 2;
constexpr int ICON_BUTTON_COUNT = 3;

wxColour colourOf(RgbBytes const c) {
    return wxColour(c.r, c.g, c.b);
}

} // namespace

ScrolledPane::ScrolledPane(wxWindow* const parent, int const id)
    : wxScrolledWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL, wxPanelNameStr),
      sizer(new wxBoxSizer(wxVERTICAL)) {
    SetMinSize(wxSize(PANE_WIDTH, -1));
    // The window owns the sizer from here on, so the destructor has nothing to delete.
    SetSizer(sizer);
    sizer->SetMinSize(wxSize(PANE_WIDTH, -1));
    SetScrollRate(SCROLL_STEP, SCROLL_STEP);
    Layout();
    SetSize(PANE_WIDTH, PANE_HEIGHT);
}

ScrolledPane::~ScrolledPane() = default;

// The window must already be a child of the pane: a sizer places windows but does not reparent
// them. Inserting at index 0 pushes the earlier ones down.
void ScrolledPane::add(wxWindow* const window) {
    sizer->Insert(0, window, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    sizer->Fit(this);
    sizer->Layout();
    // The scrolled area follows the column's height.
    FitInside();
    Layout();
}

BitmapButton::BitmapButton(ScrolledPane* const parent, EnviroConfig const& skin, int const id, wxString const& label,
                           wxBitmap const& bitmap, wxPoint const& position, wxSize const& size, long const style,
                           Action removeFunction, Action saveFunction, Action resumeFunction)
    : TovelBorder(Flags<TovelBorderState>(), parent, id),
      removeAction(std::move(removeFunction)),
      saveAction(std::move(saveFunction)),
      resumeAction(std::move(resumeFunction)) {
    SetBackgroundColour(BUTTON_BACKGROUND);
    // A 160 x 90 thumbnail asks for 164 x 111: 160 + 4 wide and 90 + 18 + 3 high.
    SetMinSize(wxSize(size.x + IMAGE_SIDE_ROOM, size.y + ICON_SIZE + EXTRA_ROWS));
    image = new wxBitmapButton(this, id, bitmap, position, wxDefaultSize, style);
    image->SetBackgroundColour(BUTTON_BACKGROUND);

    auto* const panel = new wxWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, wxPanelNameStr);
    panel->SetBackgroundColour(BUTTON_BACKGROUND);
    // A leading space keeps the caption off the edge; an ellipsis ends a caption too long.
    caption = new CustomStaticText(panel, wxID_ANY, String(" ") + fromWxString(label), wxST_ELLIPSIZE_END,
                                   wxSize(size.x - ICON_BUTTON_COUNT * ICON_SIZE, -1));
    // Gives the whole label where the caption is cut short.
    caption->setTooltip(label);
    caption->SetForegroundColour(colourOf(skin.foreground));
    caption->SetBackgroundColour(colourOf(skin.background));

    // The click handler copies the action and so holds its own reference. The action must be set,
    // as the handler calls it without a null test.
    auto const iconButton = [&](unsigned int const* const data, int const bytes, Action const& action,
                                char const* const tooltip) {
        auto* const button = new CustomButton(
            panel, skin, id, wxString(), _wxConvertMemoryToBitmap(data, bytes, wxBITMAP_TYPE_ANY), wxNullBitmap,
            makeWrapperFunctionPtr([this, action] { (*action)(this); }), CustomButton::PUSH,
            TovelBorderState::FLAT | TovelBorderState::ENABLED);
        button->setTooltip(tooltip);
        // The sizer goes by the minimum size; SetSize applies at once.
        button->SetMinSize(wxSize(ICON_SIZE, ICON_SIZE));
        button->SetSize(wxSize(ICON_SIZE, ICON_SIZE));
        return button;
    };
    remove = iconButton(IMAGE_HISTORY_DELETE, IMAGE_HISTORY_DELETE_SIZE, removeAction,
                        "Remove this snapshot from the rendering history");
    save = iconButton(IMAGE_HISTORY_SAVE, IMAGE_HISTORY_SAVE_SIZE, saveAction,
                      "Save selected element of this snapshot to disk");
    resume = iconButton(IMAGE_HISTORY_RESUME, IMAGE_HISTORY_RESUME_SIZE, resumeAction,
                        "Resume rendering from this snapshot");

    // For a 160-pixel image the caption's 160 - 3 * 18 = 106 pixels and three 18-pixel icons fill
    // the same width. The order of these calls, not of creation, sets the order on screen.
    auto* const row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(caption, 0, wxALIGN_CENTER_VERTICAL);
    row->Add(save, 0, wxALIGN_BOTTOM);
    row->Add(resume, 0, wxALIGN_BOTTOM);
    row->Add(remove, 0, wxALIGN_BOTTOM);
    // Fitted before the outer sizer is built, so the outer layout starts from the panel's final
    // size.
    panel->SetSizer(row);
    panel->Layout();
    panel->Fit();

    auto* const whole = new wxBoxSizer(wxVERTICAL);
    whole->AddSpacer(TOP_SPACE);
    whole->Add(image, 0, wxALIGN_CENTER_HORIZONTAL);
    whole->Add(panel, 0, wxALIGN_CENTER_HORIZONTAL);
    SetSizer(whole);
    Layout();
    Fit();
}

// The image, panel and icons are child windows, which wxWidgets destroys with their parent.
BitmapButton::~BitmapButton() = default;

} // namespace Tessra

// Before the skinned controls: the generic static text they include hides the native one otherwise.
#include <wx/stattext.h>

#include "base/string/ToStr.h"
#include "base/ui/CustomButton.h"
#include "base/ui/CustomComboBox.h"
#include "base/ui/CustomTextButton.h"
#include "base/ui/EnviroConfig.h"
#include "base/ui/EmbeddedImages.h"
#include "base/ui/WindowImages.h"
#include "base/ui/WxUiUtils.h"
#include "renderer/api/StopTexts.h"
#include "renderer/ui/ErrorWindow/ContentChange.h"
#include "renderer/ui/ErrorWindow/ErrorRow.h"
#include "renderer/ui/ErrorWindow/ErrorWindow.h"
#include "renderer/ui/WindowHost.h"

#include <cstdio>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/icon.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>

namespace Tessra {

namespace {

constexpr int ID_CLEAR = 0;
constexpr int ID_COPY = 1;
constexpr int ID_LEVEL = 2;

constexpr int COPY_MIN_WIDTH = 130;
constexpr int CLEAR_MIN_WIDTH = 90;
constexpr int TOOLBAR_BUTTON_HEIGHT = 24;
constexpr int LEVEL_BOX_WIDTH = 150;
// The stretch spacer that pushes the level to the right.
constexpr int TOOLBAR_STRETCH = 50;
constexpr int LEVEL_LABEL_GAP = 5;
constexpr int FOOTER_BORDER = 5;
constexpr int FOOTER_GAP = 2;
// Column 1, the row text, takes the width the other columns leave.
constexpr int TEXT_COLUMN = 1;
constexpr int TEXT_COLUMN_PROPORTION = 5;

// The combo box's items: the levels and their texts.
constexpr int LEVEL_COUNT = 2;
// Ids and labels pair up by index. Each level's value equals its position, and the cases in
// onComboBoxSelected rely on that order.
int const LEVEL_IDS[LEVEL_COUNT] = {ErrorWindow::ERRORS_ONLY, ErrorWindow::ERRORS_AND_WARNINGS};
String const LEVEL_LABELS[LEVEL_COUNT] = {"Errors only", "Errors and warnings"};

// "Error" for type 40, "Warning" for every other type.
char const* clipboardWord(LogMessage::Type const type) {
    return type == LogMessage::Type::Error ? "Error" : "Warning";
}

wxWindow* newSeparator(wxWindow* const parent) {
    return new wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(-1, 1), 0);
}

} // namespace

// Builds the window from top to bottom, at the place and size the last one had when it closed; the
// first gets 650 x 400 at a position the toolkit chooses. With a parent it has no taskbar entry of
// its own.
ErrorWindow::ErrorWindow(wxWindow* const parent)
    : wxFrame(parent, wxID_ANY, "Tessra Error Message(s)", settings.position, settings.size,
              wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT | (parent ? wxFRAME_NO_TASKBAR : 0)) {
    wxIcon icon;
    icon.CopyFromBitmap(_wxConvertMemoryToBitmap(TESSRA_LOGO_ICON, TESSRA_LOGO_ICON_SIZE, wxBITMAP_TYPE_ANY));
    SetIcon(icon);

    // The frame's font, a little smaller; the children inherit it.
    wxFont font = GetFont();
    // The results are cut to whole pixels: a height of 16 gives 15.2 and so 15. A width of 0,
    // which leaves the width to the toolkit, stays 0.
    wxSize const pixels = font.GetPixelSize();
    double const scale = Settings::FONT_SCALE;
    font.SetPixelSize(wxSize(int(pixels.x * scale), int(pixels.y * scale)));
    SetFont(font);

    HelpDesk helpDesk;
    {
        // Copied out so that the mutex is free again before initToolbar, whose getConfig locks it.
        std::lock_guard<std::mutex> const lock(settings.mutex);
        helpDesk = settings.helpDesk;
    }

    auto* const mainSizer = new wxBoxSizer(wxVERTICAL);
    initToolbar(mainSizer);
    separators[0] = newSeparator(this);
    mainSizer->Add(separators[0], 0, wxEXPAND);
    list = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL);
    // One pixel per scroll unit: onTextSize adds the view's start, in scroll units, to its height
    // in pixels to see whether the list is at its end, and another rate would break that sum.
    list->SetScrollRate(1, 1);
    // Only row controls may go in here, four at a time: getMessageCount divides the item count by
    // four, and rowRecord finds the text of row 2 at item 2 * 4 + 1 = 9.
    grid = new wxFlexGridSizer(Settings::COLUMNS, 0, 0);
    grid->AddGrowableCol(TEXT_COLUMN, TEXT_COLUMN_PROPORTION);
    list->SetSizer(grid);
    // The one item with a proportion, so the list takes all the height the others leave.
    mainSizer->Add(list, 1, wxEXPAND);
    separators[1] = newSeparator(this);
    mainSizer->Add(separators[1], 0, wxEXPAND);
    initFooter(mainSizer, helpDesk);

    // Fitting sizes the frame to its content and sets a minimum from it, so the fixed minimum and
    // the remembered size have to come afterwards.
    SetSizerAndFit(mainSizer);
    SetMinSize(wxSize(Settings::MIN_WIDTH, Settings::MIN_HEIGHT));
    SetSize(settings.size);

    Bind(wxEVT_BUTTON, &ErrorWindow::onButton, this);
    Bind(wxEVT_CLOSE_WINDOW, &ErrorWindow::onClose, this);

    // The skin goes on first, so that the separator and link colours have the last word.
    Utils::applySkinRecursive(this, SKIN);
    initColours();
    Bind(wxEVT_COMBOBOX, &ErrorWindow::onComboBoxSelected, this);

    // Sent while instance is still unset: listMessage stores the pointer after this constructor
    // returns, so getInstance() gives null until then.
    WindowHost::notify(this, WindowEvent::WINDOW_CREATED);
}

ErrorWindow::~ErrorWindow() = default;

void ErrorWindow::initToolbar(wxSizer* const mainSizer) {
    auto* const toolbar = new wxBoxSizer(wxHORIZONTAL);
    int const border = Settings::TOOLBAR_BORDER;

    copyButtonControl =
        new CustomButton(this, SKIN, ID_COPY, "Copy to clipboard",
                         _wxConvertMemoryToBitmap(EICON_CLIPBOARD, EICON_CLIPBOARD_SIZE, wxBITMAP_TYPE_ANY), wxBitmap(),
                         nullptr, CustomButton::PUSH, TovelBorderState::ENABLED);
    copyButtonControl->SetMinSize(wxSize(COPY_MIN_WIDTH, TOOLBAR_BUTTON_HEIGHT));
    copyButtonControl->SetToolTip("Copy contents of the window to the clipboard in human readable form.");
    toolbar->Add(copyButtonControl, 0, wxALL, border);

    clearButtonControl =
        new CustomButton(this, SKIN, ID_CLEAR, "Clear log",
                         _wxConvertMemoryToBitmap(EICON_DISMISS, EICON_DISMISS_SIZE, wxBITMAP_TYPE_ANY), wxBitmap(),
                         nullptr, CustomButton::PUSH, TovelBorderState::ENABLED);
    clearButtonControl->SetMinSize(wxSize(CLEAR_MIN_WIDTH, TOOLBAR_BUTTON_HEIGHT));
    clearButtonControl->SetToolTip("Dismisses all messages and closes the window.");
    toolbar->Add(clearButtonControl, 0, wxALL, border);

    // The only stretching item of the toolbar, so any positive proportion would have the same
    // effect.
    toolbar->AddStretchSpacer(TOOLBAR_STRETCH);
    toolbar->Add(new wxStaticText(this, wxID_ANY, "Show: "), 0, wxALL | wxALIGN_CENTER, border);
    toolbar->AddSpacer(LEVEL_LABEL_GAP);

    levelBoxControl = new CustomComboBox(this, ID_LEVEL, LEVEL_BOX_WIDTH);
    levelBoxControl->setData(LEVEL_LABELS, LEVEL_IDS, LEVEL_COUNT);
    ICore::ErrorWindowConfig const config = getConfig();
    levelBoxControl->selectId(config.hasShowOption ? int(config.showOption) : int(ERRORS_ONLY), false);
    toolbar->Add(levelBoxControl, 0, wxALL | wxALIGN_CENTER, border);

    mainSizer->Add(toolbar, 0, wxEXPAND, 0);
}

void ErrorWindow::initFooter(wxSizer* const mainSizer, HelpDesk const& helpDesk) {
    // Returning before anything is made leaves helpLinkControl null, which initColours tests for.
    if (helpDesk.url.isEmpty() || helpDesk.label.isEmpty()) {
        return;
    }
    auto* const footer = new wxBoxSizer(wxHORIZONTAL);
    int const flags = wxEXPAND | wxTOP | wxBOTTOM;
    footer->AddStretchSpacer(1);
    footer->Add(new wxStaticText(this, wxID_ANY, "If you need help, please visit our "), 0, flags, FOOTER_BORDER);
    helpLinkControl = new CustomTextButton(this, wxID_ANY, helpDesk.label, helpDesk.url);
    footer->Add(helpLinkControl, 0, flags, FOOTER_BORDER);
    footer->AddStretchSpacer(1);

    mainSizer->AddSpacer(FOOTER_GAP);
    mainSizer->Add(footer, 0, wxEXPAND);
    mainSizer->AddSpacer(FOOTER_GAP);
}

void ErrorWindow::initColours() {
    for (wxWindow* const separator : separators) {
        separator->SetBackgroundColour(toWxColour(Settings::SEPARATOR_COLOUR));
    }
    if (helpLinkControl) {
        helpLinkControl->setNormalColour(toWxColour(Settings::LINK_COLOUR));
        helpLinkControl->setHoverColour(toWxColour(Settings::LINK_COLOUR));
    }
}

// Built from the row records, not the text controls, so the link labels stay out. An error with id
// 7 and the text "Disk full" gives "===== Error(7) =====\nDisk full\n\n"; an empty list gives an
// empty string.
String ErrorWindow::clipboardText() const {
    String text;
    int const rows = getMessageCount();
    for (int index = 0; index < rows; ++index) {
        LogMessage const& message = rowRecord(index).message;
        text += String("===== ") + clipboardWord(message.type()) + "(" + toStr(message.id()) + ") =====\n" +
                message.text() + "\n\n";
    }
    return text;
}

void ErrorWindow::copyToClipboard() {
    // The text is built before the clipboard is opened, so an exception in building it cannot
    // leave the clipboard open.
    String const text = clipboardText();
    wxClipboard* const clipboard = wxClipboard::Get();
    if (!clipboard->Open()) {
        return;
    }
    clipboard->SetData(new wxTextDataObject(toWxString(text)));
    clipboard->Close();
}

void ErrorWindow::onButton(wxCommandEvent& event) {
    // No exception may leave the toolkit's event handling.
    try {
        if (event.GetId() == ID_COPY) {
            copyToClipboard();
        } else if (event.GetId() == ID_CLEAR) {
            removeAllLines();
        }
    } catch (std::exception const& error) {
        std::fprintf(stderr, "Error: the error window's toolbar failed: %s\n", error.what());
    }
}

void ErrorWindow::onComboBoxSelected(wxCommandEvent& event) {
    if (event.GetId() != ID_LEVEL) {
        return;
    }
    // The stored level is what initToolbar selects in the next window; rows already listed are not
    // touched.
    switch (event.GetInt()) {
    case 0:
        setConfig({1, ERRORS_ONLY});
        break;
    case 1:
        setConfig({1, ERRORS_AND_WARNINGS});
        break;
    default:
        // Two items cannot give another index; it is reported, not thrown out of the handler.
        std::fprintf(stderr, "%s\n", StopText::ERROR_WINDOW_SHOW_OPTION);
        break;
    }
}

void ErrorWindow::onClose(wxCloseEvent& event) {
    WindowHost::notify(this, WindowEvent::WINDOW_CLOSED);
    // Forgotten at once, before the frame is destroyed, so a message that comes in between makes a
    // new window. The test keeps another window's closing from clearing the current one.
    if (instance == this) {
        instance = nullptr;
    }
    settings.position = GetPosition();
    settings.size = GetSize();
    {
        std::lock_guard<std::mutex> const lock(settings.mutex);
        // The rows go with the window; ids left here would make addMessageImpl drop these
        // SHOW_ONCE messages in the next one. Ignored ids stay.
        settings.shownUniqueIds.clear();
    }
    // The toolkit's default handling destroys the frame.
    event.Skip();
}

} // namespace Tessra

#include "base/common/Exception.h"
#include "base/common/Function.h"
#include "base/common/ScopeGuard.h"
#include "base/ui/CustomTextButton.h"
#include "base/ui/EnviroConfig.h"
#include "base/ui/GUIUtils.h"
#include "base/ui/WxUiUtils.h"
#include "renderer/ui/ErrorWindow/ContentChange.h"
#include "renderer/ui/ErrorWindow/ErrorRow.h"
#include "renderer/ui/ErrorWindow/ErrorWindow.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

namespace Tessra {

namespace {

// The row text is at least this wide, so that a narrow window still wraps it readably.
constexpr int TEXT_MIN_WIDTH = 100;
constexpr long TEXT_STYLE = wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH | wxTE_NO_VSCROLL | wxBORDER_NONE;
// Between the text and the links, and between the two links.
wchar_t const LINK_GAP[] = L"   ";

MyClientData& recordOf(wxWindow const* const control) {
    return *static_cast<MyClientData*>(control->GetClientObject());
}

bool inRange(long const position, long const start, long const end) {
    return position >= start && position < end;
}

// The message of any exception, for the row that reports a failed action.
String messageOf(std::exception_ptr const& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (Exception const& error) {
        return error.getMessage();
    } catch (std::exception const& error) {
        return String::fromUtf8(error.what());
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

int ErrorWindow::getMessageCount() const {
    return int(grid->GetItemCount()) / Settings::COLUMNS;
}

ErrorWindow::RowControls ErrorWindow::row(int const index) const {
    MyClientData const& record = rowRecord(index);
    return {record.icon, record.textCtrl, record.dismissButton, record.ignoreButton};
}

MyClientData const& ErrorWindow::rowRecord(int const index) const {
    return recordOf(grid->GetItem(std::size_t(index * Settings::COLUMNS + 1))->GetWindow());
}

void ErrorWindow::addMessageImpl(LogMessage const& message) {
    if (isIgnored(message.id())) {
        return;
    }
    // The 51st and later messages are dropped without a trace until a row goes.
    if (getMessageCount() >= Settings::MAX_MESSAGES) {
        return;
    }
    // The list is marked as changing (see ErrorWindow::changing) until the change ends.
    auto const changingList = assignForScope(changing, true);
    ContentChange const change(this);
    bool const showOnce = (message.flags() & LogMessage::SHOW_ONCE) != 0;
    if (showOnce) {
        std::lock_guard<std::mutex> const lock(settings.mutex);
        if (!settings.shownUniqueIds.insert(std::uint32_t(message.id())).second) {
            return;
        }
    }
    MyClientData record(message);
    try {
        buildRow(record);
    } catch (...) {
        if (showOnce) {
            std::lock_guard<std::mutex> const lock(settings.mutex);
            settings.shownUniqueIds.erase(std::uint32_t(message.id()));
        }
        throw;
    }
    if (!IsShown()) {
        ShowWithoutActivating();
    }
    scrollToNewest = true;
}

void ErrorWindow::buildRow(MyClientData& record) {
    // Every control made so far goes again when a later step throws.
    std::array<wxWindow*, Settings::COLUMNS> made{};
    try {
        bool const error = record.message.type() == LogMessage::Type::Error;
        record.icon = new wxStaticBitmap(list, wxID_ANY, error ? settings.errorIcon : settings.warningIcon);
        made[0] = record.icon;
        Utils::applySkinRecursive(record.icon, SKIN);

        record.textCtrl = new wxTextCtrl(list, wxID_ANY, toWxString(record.message.text()), wxDefaultPosition,
                                         wxDefaultSize, TEXT_STYLE);
        made[1] = record.textCtrl;
        record.textCtrl->SetDropTarget(nullptr);
        record.textCtrl->SetMinSize(wxSize(TEXT_MIN_WIDTH, 1));
        Utils::applySkinRecursive(record.textCtrl, SKIN);
        layoutRowText(record);
        record.textCtrl->Bind(wxEVT_LEFT_UP, &ErrorWindow::onTextLeftUp, this);
        record.textCtrl->Bind(wxEVT_MOTION, &ErrorWindow::onTextMouseMove, this);

        auto const newLink = [this](String const& label, void (ErrorWindow::*const onClick)(wxWindow*)) {
            auto* const link = new CustomTextButton(list, wxID_ANY, label, String());
            // The link's own click handling runs this; nothing may leave it.
            link->setClickCallback(makeWrapperFunctionPtr([this, link, onClick] {
                try {
                    (this->*onClick)(link);
                } catch (std::exception const& failure) {
                    std::fprintf(stderr, "Error: the error window could not remove a row: %s\n", failure.what());
                }
            }));
            Utils::applySkinRecursive(link, SKIN);
            link->setNormalColour(toWxColour(Settings::LINK_COLOUR));
            link->setHoverColour(toWxColour(Settings::LINK_COLOUR));
            return link;
        };
        record.dismissButton = newLink("Dismiss", &ErrorWindow::removeLine);
        made[2] = record.dismissButton;
        record.ignoreButton = newLink("Ignore similar messages", &ErrorWindow::ignoreCategory);
        made[3] = record.ignoreButton;
    } catch (...) {
        for (wxWindow* const control : made) {
            if (control) {
                control->Destroy();
            }
        }
        throw;
    }

    for (wxWindow* const control : made) {
        control->SetClientObject(new MyClientData(record));
    }
    int const border = Settings::ROW_BORDER;
    grid->Add(record.icon, 0, wxALL | wxALIGN_CENTER, border);
    grid->Add(record.textCtrl, 0, wxALL | wxEXPAND, border);
    grid->Add(record.dismissButton, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, border);
    grid->Add(record.ignoreButton, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, border);

    record.textCtrl->Bind(wxEVT_SIZE, &ErrorWindow::onTextSize, this);
    scheduleRelayout();
}

void ErrorWindow::layoutRowText(MyClientData& record) {
    wxTextCtrl& text = *record.textCtrl;
    text.AppendText(LINK_GAP);

    // The links: the frame's font, underlined, in the link colour on the skin's background.
    wxTextAttr link = text.GetDefaultStyle();
    link.SetFont(GetFont());
    link.SetTextColour(toWxColour(Settings::LINK_COLOUR));
    link.SetBackgroundColour(toWxColour(SKIN.background));
    link.SetFontUnderlined(true);
    text.SetDefaultStyle(link);

    LogMessage const& message = record.message;
    if (message.linkAction() && !message.linkText().isEmpty()) {
        record.actionStart = text.GetLastPosition();
        text.AppendText(toWxString(message.linkText() + L" \u00BB"));
        record.actionEnd = text.GetLastPosition();
        link.SetFontUnderlined(false);
        text.SetDefaultStyle(link);
        text.AppendText(LINK_GAP);
        link.SetFontUnderlined(true);
        text.SetDefaultStyle(link);
    }
    if (!message.details().isEmpty()) {
        record.learnMoreStart = text.GetLastPosition();
        text.AppendText(L"Learn more \u00BB");
        record.learnMoreEnd = text.GetLastPosition();
    }
}

void ErrorWindow::scheduleRelayout() {
    if (relayoutPending) {
        return;
    }
    relayoutPending = true;
    CallAfter([this] {
        relayoutPending = false;
        list->FitInside();
        list->Layout();
        // The newest row comes into view unless the user is working in the window.
        if (scrollToNewest && !IsActive()) {
            list->Scroll(0, list->GetScrollRange(wxVERTICAL));
        }
        scrollToNewest = false;
    });
}

void ErrorWindow::onTextLeftUp(wxMouseEvent& event) {
    event.Skip();
    auto* const text = static_cast<wxTextCtrl*>(event.GetEventObject());
    MyClientData const& record = recordOf(text);
    long position = -1;
    if (text->HitTest(event.GetPosition(), &position) != wxTE_HT_ON_TEXT) {
        return;
    }
    if (inRange(position, record.actionStart, record.actionEnd)) {
        runAction(record);
    } else if (inRange(position, record.learnMoreStart, record.learnMoreEnd)) {
        Utils::openInBrowser(record.message.details());
    }
}

void ErrorWindow::runAction(MyClientData const& record) {
    // Copies: the action may remove this row, or close the window, while it runs.
    SharedPtr<Function<void()>> const action = record.message.linkAction();
    String const label = record.message.linkText();
    std::exception_ptr failure;
    try {
        (*action)();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        addMessage(LogMessage(LogMessage::Type::Error, LogMessage::NO_ID,
                              "The action \"" + label + "\" failed: " + messageOf(failure), String()));
    }
}

void ErrorWindow::onTextMouseMove(wxMouseEvent& event) {
    event.Skip();
    auto* const text = static_cast<wxTextCtrl*>(event.GetEventObject());
    MyClientData& record = recordOf(text);
    long position = -1;
    text->HitTest(event.GetPosition(), &position);
    bool const overLink = inRange(position, record.actionStart, record.actionEnd) ||
                          inRange(position, record.learnMoreStart, record.learnMoreEnd);
    wxStockCursor const kind = overLink ? wxCURSOR_HAND : wxCURSOR_IBEAM;
    if (kind != record.cursorKind) {
        record.cursorKind = kind;
        text->SetCursor(wxCursor(kind));
    }
}

void ErrorWindow::onTextSize(wxSizeEvent& event) {
    auto* const text = static_cast<wxTextCtrl*>(event.GetEventObject());
    // The toolkit gives the top of the last line: the text ends a line below it, and half a line
    // more keeps the rows apart.
    int const lineHeight = text->GetCharHeight();
    int const lastLineTop = std::max(0, text->PositionToCoords(text->GetLastPosition()).y);
    int const height = lastLineTop + lineHeight + lineHeight / 2;
    if (height != text->GetMinSize().y) {
        text->SetMinSize(wxSize(TEXT_MIN_WIDTH, height));
        // The wrapped height is known only once the control has its width: the list is laid out
        // again after this size event, and a list shown to its end stays so.
        int const viewBottom = list->GetViewStart().y + list->GetClientSize().y;
        scrollToNewest = scrollToNewest || viewBottom >= list->GetVirtualSize().y;
        scheduleRelayout();
    }
    text->Refresh();
}

void ErrorWindow::removeLineImpl(wxWindow* const control) {
    MyClientData const record(recordOf(control));
    std::array<wxWindow*, Settings::COLUMNS> const controls = {record.icon, record.textCtrl, record.dismissButton,
                                                               record.ignoreButton};
    std::array<wxWeakRef<wxWindow>, Settings::COLUMNS> deferred;
    for (int index = 0; index < Settings::COLUMNS; ++index) {
        grid->Detach(controls[index]);
        controls[index]->Hide();
        deferred[index] = controls[index];
    }
    // The row may be removed from inside the click of one of its own links: the controls are
    // destroyed once that click's handling has returned.
    CallAfter([deferred] {
        for (wxWeakRef<wxWindow> const& control : deferred) {
            if (control) {
                control->Destroy();
            }
        }
    });
    if ((record.message.flags() & LogMessage::SHOW_ONCE) != 0) {
        std::lock_guard<std::mutex> const lock(settings.mutex);
        settings.shownUniqueIds.erase(std::uint32_t(record.message.id()));
    }
}

void ErrorWindow::removeLine(wxWindow* const control) {
    auto const changingList = assignForScope(changing, true);
    ContentChange const change(this);
    removeLineImpl(control);
    scheduleRelayout();
}

void ErrorWindow::removeAllLines() {
    auto const changingList = assignForScope(changing, true);
    ContentChange const change(this);
    while (grid->GetItemCount() > 0) {
        removeLineImpl(grid->GetItem(std::size_t(0))->GetWindow());
    }
    scheduleRelayout();
}

void ErrorWindow::ignoreCategory(wxWindow* const control) {
    int const id = recordOf(control).message.id();
    ignoreMessageId(id);
    std::vector<wxWindow*> rows;
    for (std::size_t item = 0; item < grid->GetItemCount(); item += Settings::COLUMNS) {
        wxWindow* const first = grid->GetItem(item)->GetWindow();
        if (recordOf(first).message.id() == id) {
            rows.push_back(first);
        }
    }
    // One removal each, each with its own window events and layout.
    for (wxWindow* const first : rows) {
        removeLine(first);
    }
}

} // namespace Tessra

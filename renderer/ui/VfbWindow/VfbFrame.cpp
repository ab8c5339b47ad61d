/*
 * Builds the frame-buffer window and turns its clicks, keys and wheel turns into actions. The
 * constructor makes the toolbar, the sidebar pages and the image pane once; layout then places
 * these same controls in new sizers, in a full or a reduced arrangement. Button actions and most
 * event handlers run their bodies through guarded and end in a call on the present host callbacks
 * or in a change to the shown image and a repaint. Key and wheel handlers are bound on the child
 * windows as well, so the frame reacts whichever of them has the focus.
 */
#include "renderer/ui/VfbWindow/VfbFrame.h"

#include "base/common/Exception.h"
#include "base/system/Utils.h"
#include "base/ui/CustomButton.h"
#include "base/ui/CustomComboBox.h"
#include "base/ui/CustomDropdownButton.h"
#include "base/ui/EmbeddedImages.h"
#include "base/ui/WindowImages.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/StopTexts.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/stats/Stats.h"
#include "renderer/ui/ErrorWindow/ErrorWindow.h"
#include "renderer/ui/VfbWindow/CompareView.h"
#include "renderer/ui/VfbWindow/DrawPane.h"
#include "renderer/ui/VfbWindow/MultiRegion.h"
#include "renderer/ui/VfbWindow/MyNotebook.h"
#include "renderer/ui/VfbWindow/SidebarPages.h"
#include "renderer/ui/VfbWindow/VfbCallbacks.h"
#include "renderer/ui/VfbWindow/VfbCoreLink.h"
#include "renderer/ui/WindowHost.h"

#include <wx/aui/auibook.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>
#include <iterator>

namespace Tessra {

namespace {

constexpr char const WINDOW_TITLE[] = "Tessra Virtual Frame Buffer";
// Identifiers of menu commands that the toolkit handles itself.
constexpr int OSX_MENU_IDS[] = {5250, 5251, 5252};
// The face of every skinned window on the first of April.
constexpr char const APRIL_FACE[] = "Comic Sans MS";
// The month field of std::tm counts from 0, so April is 3.
constexpr int APRIL = 3;

wxBitmap image(unsigned int const* const data, int const size) {
    return _wxConvertMemoryToBitmap(data, size, wxBITMAP_TYPE_ANY);
}

// The wrapper holds the frame by reference and must not outlive it; the body is copied. Whatever a
// button runs passes through guarded this way.
SharedPtr<Function<void()>> action(VfbFrame& frame, std::function<void()> body) {
    return makeWrapperFunctionPtr([&frame, body] { frame.guarded(body); });
}

bool isFirstOfApril() {
    // Worked out at the first call and then kept, so windows made later in the same process agree
    // with the first. A replaced clock has to be in place before that call. A failed conversion
    // counts as an ordinary day.
    static bool const firstOfApril = [] {
        std::time_t const now = VfbFrame::environment().now();
        std::tm calendar{};
        return Utils::convertToUTCCalendarTime(&now, &calendar) && calendar.tm_mday == 1 && calendar.tm_mon == APRIL;
    }();
    return firstOfApril;
}

} // namespace

void showInErrorWindow(std::exception const& error) noexcept {
    // The function is noexcept, so an exception leaving it would end the program. Building the
    // message can itself throw, hence the catch for everything.
    try {
        ErrorWindow::addMessage(LogMessage(LogMessage::Type::Error, String::fromUtf8(error.what())));
    } catch (...) {
        // Nothing more can be told.
    }
}

// One table of replaceable functions shared by all frames. The reference is mutable: a function
// put in here serves every later call.
VfbFrame::Environment& VfbFrame::environment() {
    static Environment environment{
        [] {
            return Pixel(wxSystemSettings::GetMetric(wxSYS_SCREEN_X), wxSystemSettings::GetMetric(wxSYS_SCREEN_Y));
        },
        [](wxWindow* const parent) {
            // Cancel is the default button, so pressing Enter without reading does not erase the
            // image.
            wxMessageDialog dialog(parent, "Really clear the VFB?", "Confirmation",
                                   wxOK | wxCANCEL | wxCANCEL_DEFAULT | wxICON_QUESTION | wxCENTRE | wxSTAY_ON_TOP);
            return dialog.ShowModal() == wxID_OK;
        },
        [] { return std::time(nullptr); },
    };
    return environment;
}

// With a parent the window floats above it and has no taskbar entry; without one it is an ordinary
// top-level window. The order of the steps matters: layout uses the toolbar, the sidebar and the
// pane panel, and recursiveSetup walks the children that exist when it runs.
VfbFrame::VfbFrame(wxWindow* const parent, EnviroConfig const& skin, ICore* const core)
    : wxFrame(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
              parent ? wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT | wxFRAME_NO_TASKBAR : wxDEFAULT_FRAME_STYLE),
      core(core),
      titleText(WINDOW_TITLE),
      skin(skin) {
    // Step 1: the toolbar and the channel selector.
    createToolbar();
    // Step 2: the compare view; the "Region" button works only while the live render shows alone.
    compareView = makeSharedPtr<CompareView>();
    // The callback list receives a weak pointer, so the member has to hold the strong one; a local
    // variable would let the listener die at the end of the constructor.
    compareListener = makeWrapperFunctionPtr([this](bool const live) { onCompareState(live); });
    compareView->compareStateChanged.add(WeakPtr<Function<void(bool)>>(compareListener));
    // Step 3: the pages and the sidebar.
    createSidebar();
    // Step 4: the image pane in its bordered panel.
    panePanel = new TovelBorder(Flags<TovelBorderState>(), this, wxID_ANY);
    pane = new DrawPane(panePanel);
    panePanel->addChild(pane);
    layout(false);

    Bind(wxEVT_SIZE, &VfbFrame::OnResize, this);
    Bind(wxEVT_CLOSE_WINDOW, &VfbFrame::OnQuit, this);
    Bind(wxEVT_COMBOBOX, &VfbFrame::OnElementsBox, this);
    Bind(wxEVT_TIMER, &VfbFrame::OnSmileyTimer, this, ID_ICON_TIMER);
    Bind(wxEVT_MENU, &VfbFrame::OnMenu, this);
    Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, &VfbFrame::OnTabChanged, this);
    Bind(wxEVT_SHOW, &VfbFrame::OnShow, this);
    // Bound on the pane itself, because mouse events are not passed up to the parent window as
    // command events are.
    pane->Bind(wxEVT_LEFT_DCLICK, &VfbFrame::OnDoubleClick, this);

    // Step 5: the animation icons; the first is the window's icon.
    icons.resize(ALL_ICONS_COUNT);
    for (int i = 0; i < ALL_ICONS_COUNT; ++i) {
        icons[i].CopyFromBitmap(_wxConvertMemoryToBitmap(ALL_ICONS[i], ALL_ICONS_SIZES[i], wxBITMAP_TYPE_ICO));
    }
    // An icon that could not be decoded is passed over here and in the animation, and the window
    // keeps the one it has.
    if (icons[0].IsOk()) {
        SetIcon(icons[0]);
    }
    iconTimer.SetOwner(this, ID_ICON_TIMER);

    // Runs after the children are made. Thumbnails that the History page creates later come
    // through historyWindowListener instead.
    recursiveSetup(this);
    WindowHost::notify(this, WindowEvent::WINDOW_CREATED);
}

VfbFrame::~VfbFrame() {
    iconTimer.Stop();
}

void VfbFrame::createToolbar() {
    // The ids, labels and actions are parallel lists: entries at the same position form one
    // command, so the three need the same length and order.
    auto const dropdown = [this](std::initializer_list<int> ids, std::initializer_list<char const*> labels,
                                 wxBitmap const& active, wxBitmap const& inactive,
                                 std::initializer_list<std::function<void()>> actions,
                                 CustomDropdownButton::DropdownButtonBehavior behaviour) {
        Array<int> idList(ids);
        Array<wxString> labelList;
        labelList.resize(int(labels.size()));
        int i = 0;
        for (char const* label : labels) {
            labelList[i++] = label;
        }
        Array<SharedPtr<Function<void()>>> callbackList;
        callbackList.resize(int(actions.size()));
        i = 0;
        for (std::function<void()> const& body : actions) {
            callbackList[i++] = action(*this, body);
        }
        return new CustomDropdownButton(this, skin, idList, labelList, active, inactive, callbackList, behaviour);
    };
    // An action that calls the host while the window has one.
    auto const toHost = [this](auto const call) {
        // The host is looked up at the click, not when the button is made. The actions therefore
        // reach the host of the latest render start, and a click does nothing while there is none.
        return std::function<void()>([this, call] {
            if (callbacks) {
                call(*callbacks);
            }
        });
    };
    auto const button = [this](int const id, char const* label, wxBitmap const& bitmap, std::function<void()> body) {
        return new CustomButton(this, skin, id, label, bitmap, wxNullBitmap, action(*this, std::move(body)),
                                CustomButton::PUSH, TovelBorderState::ENABLED);
    };
    copyButton = button(ID_COPY, "Ctrl+C", image(IMAGE_CLIPBOARD, IMAGE_CLIPBOARD_SIZE), [this] { copyToClipboard(); });
    saveButton =
        dropdown({ID_SAVE, ID_SAVE_ALL, ID_DUMP_EXR}, {"Save", "Save All", "Dump EXR"},
                 image(IMAGE_SAVE, IMAGE_SAVE_SIZE), wxNullBitmap,
                 {toHost([this](Abstract::VfbCallbacks& host) { host.saveImage(frameBuffer, displayedChannel); }),
                  toHost([](Abstract::VfbCallbacks& host) { host.saveAllImages(); }),
                  toHost([](Abstract::VfbCallbacks& host) { host.dumpExr(); })},
                 CustomDropdownButton::PUSH);
    hostButton = button(ID_HOST, ">Host", image(IMAGE_DUPLICATE, IMAGE_DUPLICATE_SIZE),
                        toHost([this](Abstract::VfbCallbacks& host) { host.sendToHostVfb(displayedChannel); }));
    refreshButton = button(ID_REFRESH, "Refresh", image(IMAGE_REFRESH, IMAGE_REFRESH_SIZE), [this] {
        // Refresh merely marks the window for painting; Update makes it paint at once.
        Refresh(true);
        Update();
    });
    eraseButton = button(ID_ERASE, "Erase", image(IMAGE_ERASE, IMAGE_ERASE_SIZE), [this] { erase(); });
    toolsButton = button(ID_TOOLS, "Tools", image(IMAGE_STATS, IMAGE_STATS_SIZE), [this] { toggleTools(); });
    // The first action asks the button for its toggle state through the captured frame, since
    // regionButton itself is not assigned until dropdown returns.
    regionButton = dropdown({ID_REGION, ID_REMOVE_ALL}, {"Region", "Remove All"}, image(IMAGE_REGION, IMAGE_REGION_SIZE),
                            image(IMAGE_REGION_DISABLED, IMAGE_REGION_DISABLED_SIZE),
                            {[this] { setDrawingMode(regionButton->isToggled() ? 1 : 0); },
                             [this] {
                                 if (regions) {
                                     regions->removeAll();
                                 }
                             }},
                            CustomDropdownButton::TOGGLE);
    regionModeListener = makeWrapperFunctionPtr([this](bool const on) { onRegionMode(on); });
    renderButton = dropdown({ID_RENDER, ID_START_IR}, {"Render", "Start IR"}, image(IMAGE_START, IMAGE_START_SIZE),
                            image(IMAGE_START_IDLE, IMAGE_START_IDLE_SIZE),
                            {toHost([](Abstract::VfbCallbacks& host) { host.startRender(false); }),
                             toHost([](Abstract::VfbCallbacks& host) { host.startRender(true); })},
                            CustomDropdownButton::PUSH);
    stopButton = dropdown({ID_STOP, ID_CANCEL}, {"Stop", "Cancel"}, image(IMAGE_STOP, IMAGE_STOP_SIZE),
                          image(IMAGE_STOP_IDLE, IMAGE_STOP_IDLE_SIZE),
                          {toHost([](Abstract::VfbCallbacks& host) { host.stopRender(false); }),
                           toHost([](Abstract::VfbCallbacks& host) { host.stopRender(true); })},
                          CustomDropdownButton::PUSH);
    channelSelector = new CustomComboBox(this, ID_CHANNELS, SELECTOR_WIDTH);
    for (wxWindow* const b : std::initializer_list<wxWindow*>{saveButton, hostButton, copyButton, refreshButton,
                                                              eraseButton, toolsButton, regionButton, renderButton,
                                                              stopButton}) {
        // The sizers treat the minimum size as the least a button may get, so the later layouts
        // keep it.
        b->SetMinSize(wxSize(BUTTON_WIDTH, BUTTON_HEIGHT));
        b->SetSize(wxSize(BUTTON_WIDTH, BUTTON_HEIGHT));
    }
}

void VfbFrame::createSidebar() {
    postTab = new PostProcessTab(this);
    statsTab = new StatsTab(this, VfbCoreLink::stats(core), skin);
    drTab = new DrTab(this, core);
    // Gets the address of the callbacks member rather than its value, so the page follows when the
    // host changes at a later render start.
    historyTab = new HistoryTab(this, skin, &callbacks, VfbCoreLink::stats(core));
    // Gives a thumbnail window the same key and wheel handlers and colours as the rest. The frame
    // holds the listener, as the list has just a weak pointer.
    historyWindowListener = makeWrapperFunctionPtr([this](wxWindow* const window) { recursiveSetup(window); });
    historyTab->thumbnailCreated.add(WeakPtr<Function<void(wxWindow*)>>(historyWindowListener));
    sidebar = new MyNotebook(this, skin);
    // The pages must be added in the order of the WxVfbTab values, because setSidebarTab and
    // layout use those values as page indices. Stats is the page selected at the start.
    sidebar->AddPage(postTab, toWxString(postTab->title), false, wxNullBitmap);
    sidebar->AddPage(statsTab, toWxString(statsTab->title), true, wxNullBitmap);
    sidebar->AddPage(historyTab, toWxString(historyTab->title), false, wxNullBitmap);
    sidebar->AddPage(drTab, toWxString(drTab->title), false, wxNullBitmap);
    sidebar->Show();
}

void VfbFrame::layout(bool const reduced) {
    reducedLayout = reduced;
    wxWindow* const toolbar[] = {saveButton, hostButton, copyButton, refreshButton, eraseButton,
                                 toolsButton, regionButton, renderButton, stopButton, channelSelector};
    // Everything is hidden first and each arrangement shows what it places. Otherwise a switch to
    // the reduced one would leave the other buttons standing where they were.
    for (wxWindow* const w : toolbar) {
        w->Hide();
    }
    if (wxSizer* const previous = GetSizer()) {
        // False keeps the windows alive: the old sizer lets go of them, which they need before
        // they can join another one. The emptied sizer is deleted by SetSizerAndFit at the end.
        previous->Clear(false);
    }
    saveButton->Show();
    int const buttonFlags = wxTOP | wxBOTTOM | wxLEFT;
    int const stretchFlags = wxEXPAND | wxTOP | wxBOTTOM | wxLEFT;
    auto* const row = new wxBoxSizer(wxHORIZONTAL);
    auto* const outer = new wxBoxSizer(wxVERTICAL);
    auto* const main = new wxBoxSizer(wxHORIZONTAL);
    if (!reduced) {
        for (wxWindow* const w : {static_cast<wxWindow*>(hostButton), static_cast<wxWindow*>(copyButton),
                                  static_cast<wxWindow*>(refreshButton), static_cast<wxWindow*>(eraseButton),
                                  static_cast<wxWindow*>(toolsButton), static_cast<wxWindow*>(regionButton),
                                  static_cast<wxWindow*>(renderButton), static_cast<wxWindow*>(stopButton),
                                  static_cast<wxWindow*>(channelSelector)}) {
            w->Show();
        }
        for (wxWindow* const w : {static_cast<wxWindow*>(saveButton), static_cast<wxWindow*>(hostButton),
                                  static_cast<wxWindow*>(copyButton), static_cast<wxWindow*>(refreshButton),
                                  static_cast<wxWindow*>(eraseButton), static_cast<wxWindow*>(toolsButton),
                                  static_cast<wxWindow*>(regionButton)}) {
            row->Add(w, 0, buttonFlags, 1);
        }
        row->Add(channelSelector, 0, wxALL, 1);
        // Takes the free width of the row and so pushes "Stop" and "Render" to the right end.
        row->AddStretchSpacer(1);
        row->Add(stopButton, 0, stretchFlags, 1);
        row->Add(renderButton, 0, stretchFlags, 1);
        row->Fit(this);
        // -1 gives the tab strip its automatic height back after a reduced layout had set it to 0.
        sidebar->SetTabCtrlHeight(-1);
        main->Add(panePanel, 1, wxEXPAND | wxBOTTOM | wxLEFT, 1);
        main->Add(sidebar, 0, wxEXPAND);
        outer->Add(row, 0, wxEXPAND);
        outer->Add(main, 1, wxEXPAND);
    } else {
        renderButton->Show();
        stopButton->Show();
        row->Add(saveButton, 0, buttonFlags, 1);
        row->Add(stopButton, 0, stretchFlags, 1);
        row->Add(renderButton, 0, stretchFlags, 1);
        row->Fit(this);
        // The page is chosen before the strip of tabs shrinks to height 0, since the user then has
        // no tab left to click.
        sidebar->SetSelection(int(WxVfbTab::Stats));
        sidebar->SetTabCtrlHeight(0);
        auto* const side = new wxBoxSizer(wxVERTICAL);
        side->Add(row, 0, wxEXPAND);
        side->Add(sidebar, 1, wxEXPAND);
        main->Add(panePanel, 1, wxEXPAND | wxBOTTOM | wxLEFT, 1);
        main->Add(side, 0, wxEXPAND);
        outer->Add(main, 1, wxEXPAND);
    }
    SetSizerAndFit(outer, true);
}

void VfbFrame::recursiveSetup(wxWindow* const window) {
    // Key events go to the focused window and do not travel up to the frame, hence the binding on
    // each child. Both key-up handlers run, as each of them skips the event. Call this once per
    // window: a second pass would bind the handlers again, and one Ctrl and + would zoom twice.
    window->Bind(wxEVT_KEY_UP, &VfbFrame::OnMyKeyUp, this);
    window->Bind(wxEVT_MOUSEWHEEL, &VfbFrame::OnScroll, this);
    window->Bind(wxEVT_KEY_DOWN, &VfbFrame::OnKeyDown, this);
    window->Bind(wxEVT_KEY_UP, &VfbFrame::OnKeyUp, this);
    window->SetBackgroundColour(toWxColour(skin.background));
    window->SetForegroundColour(toWxColour(skin.foreground));
    if (isFirstOfApril()) {
        wxFont font = window->GetFont();
        // SetFaceName answers false when the system lacks the face, and the window then keeps its
        // own font.
        if (font.SetFaceName(APRIL_FACE)) {
            window->SetFont(font);
        }
    }
    for (wxWindow* const child : window->GetChildren()) {
        recursiveSetup(child);
    }
}

void VfbFrame::onRegionMode(bool const on) {
    regionButton->setToggled(on);
    Refresh(true);
}

void VfbFrame::onCompareState(bool const live) {
    regionButton->Enable(live);
    regionButton->setToggled(false);
    Refresh(true);
}

void VfbFrame::setDrawingMode(int const mode) {
    if (regions) {
        // The number is cast straight to the enumeration, so the 0 and 1 sent by the "Region"
        // button depend on the values of its enumerators.
        regions->drawingMode = MultiRegion::DrawingMode(mode);
    }
}

void VfbFrame::erase() {
    if (!environment().confirmErase(this) || !frameBuffer) {
        return;
    }
    // The bucket runs from the origin over the full image size, so the whole image is cleared, not
    // just the visible part.
    frameBuffer->clearFb(Bucket(Pixel::ZERO, frameBuffer->getImageSize()), false);
    Refresh(true);
    Update();
}

void VfbFrame::toggleTools() {
    setSidebarActive(!sidebar->IsShown());
    if (callbacks) {
        // The state is read again after the switch, so the host is told what is now shown.
        callbacks->onSidebarToggled(sidebar->IsShown());
    }
}

void VfbFrame::setSidebarTab(WxVfbTab const tab) {
    if (sidebar->GetSelection() != int(tab)) {
        sidebar->SetSelection(std::size_t(tab));
    }
}

void VfbFrame::setSidebarActive(bool const active) {
    // Without this return a repeated call would change the window's width a second time.
    if (sidebar->IsShown() == active) {
        return;
    }
    // The window grows or shrinks by the sidebar's width, so the image pane keeps its size: at
    // 1200 pixels with a sidebar of 250, hiding gives 950 and showing gives 1200 again. The width
    // is read before the sidebar is hidden.
    int const width = sidebar->GetSize().GetWidth();
    Freeze();
    // The last argument makes the search recursive; the sidebar sits in a nested sizer, not in the
    // outer one.
    GetSizer()->Show(sidebar, active, true);
    wxSize const size = GetSize();
    SetSize(wxSize(size.GetWidth() + (active ? width : -width), size.GetHeight()));
    GetSizer()->Layout();
    Thaw();
}

void VfbFrame::showTab(WxVfbTab const tab, bool const show) {
    MyTabControl* page = nullptr;
    switch (tab) {
    case WxVfbTab::Post:
        page = postTab;
        break;
    case WxVfbTab::Stats:
        page = statsTab;
        break;
    case WxVfbTab::History:
        page = historyTab;
        break;
    case WxVfbTab::DR:
        page = drTab;
        break;
    default:
        throw Exception(StopText::VFB_TAB);
    }
    int const index = sidebar->GetPageIndex(page);
    int const count = int(sidebar->GetPageCount());
    if (index == wxNOT_FOUND && show) {
        // A page returns to the position of its own number, or to the end when fewer pages are
        // present: number 3 with two pages goes to index 2.
        sidebar->InsertPage(std::size_t(std::min(int(tab), count)), page, toWxString(page->title), false,
                            wxNullBitmap);
    } else if (index != wxNOT_FOUND && !show) {
        if (sidebar->GetSelection() == index) {
            // The selection moves to the next page before the open one is removed, wrapping at the
            // end: index 3 of 4 goes to (3 + 1) % 4 = 0.
            sidebar->SetSelection(std::size_t((index + 1) % count));
        }
        // RemovePage takes the page out without destroying it, so the member pointer stays valid
        // for a later insert.
        sidebar->RemovePage(std::size_t(sidebar->GetPageIndex(page)));
    }
}

void VfbFrame::setTitleBarText(String const& text) {
    titleText = text;
    updateTitlebar();
}

void VfbFrame::updateTitlebar() {
    // Until there is a frame buffer the title bar stays as it is; the text is already kept and
    // appears with the next update.
    if (!frameBuffer) {
        return;
    }
    Pixel const size = frameBuffer->getImageSize();
    int const zoom = pane->zoom;
    // The zoom is a power of two: 2 gives 4:1, -3 gives 1:8 and 0 gives 1:1.
    int const left = zoom > 0 ? 1 << zoom : 1;
    int const right = zoom < 0 ? 1 << -zoom : 1;
    SetTitle(wxString::Format(L"%s (%d\u00D7%dpx, %d:%d)", toWxString(titleText), size.x, size.y, left, right));
}

Pixel VfbFrame::getCanvasSize() const {
    wxSize const size = pane->GetClientSize();
    return Pixel(size.GetWidth(), size.GetHeight());
}

void VfbFrame::postProcessingChanged(PostProcessData const& data, String const& text,
                                     Flags<PostProcessingTabControl> const controls) {
    postTab->postProcessingChanged(data, text, controls);
}

void VfbFrame::OnResize(wxSizeEvent& event) {
    // Skipping passes the event to the toolkit's own handler, which lays out the sizers for the
    // new size.
    event.Skip();
    Refresh(true);
}

void VfbFrame::OnQuit(wxCloseEvent&) {
    guarded([this] {
        // The close event is not skipped, so the frame is hidden and not destroyed, and can be
        // shown again. The notice and the host's callback come before the hiding.
        WindowHost::notify(this, WindowEvent::WINDOW_CLOSED);
        if (callbacks) {
            callbacks->onVfbClosed();
        }
        Show(false);
    });
}

void VfbFrame::OnElementsBox(wxCommandEvent& event) {
    guarded([this, &event] {
        // The selector sends the channel number in the event's extra value. Choosing the channel
        // already shown returns early and saves a repaint.
        int const channel = int(event.GetExtraLong());
        if (channel == displayedChannel) {
            return;
        }
        displayedChannel = channel;
        compareView->select(channel);
        Refresh(true);
        Update();
    });
}

void VfbFrame::OnSmileyTimer(wxTimerEvent&) {
    int const count = icons.size();
    // Adding count - 1 steps back without going below zero: with 8 icons, index 0 goes to 7.
    iconIndex = iconStepForward ? (iconIndex + 1) % count : (iconIndex + count - 1) % count;
    if (icons[iconIndex].IsOk()) {
        SetIcon(icons[iconIndex]);
    }
    // After a render ends the animation plays on until it reaches the last icon, so it does not
    // stop halfway.
    if (iconIndex == count - 1 && !rendering) {
        iconTimer.Stop();
    }
}

void VfbFrame::OnMenu(wxCommandEvent& event) {
    int const id = event.GetId();
    // These commands are skipped so that the toolkit carries them out; the host does not hear of
    // them.
    if (id == wxID_EXIT || std::find(std::begin(OSX_MENU_IDS), std::end(OSX_MENU_IDS), id) != std::end(OSX_MENU_IDS)) {
        event.Skip();
        return;
    }
    guarded([this, &event, id] {
        if (callbacks) {
            callbacks->onMenuCommand(id, event.IsChecked());
        }
    });
}

void VfbFrame::OnTabChanged(wxAuiNotebookEvent& event) {
    event.Skip();
    guarded([this] {
        if (callbacks) {
            // SetSelection raises this event too, so the host also learns of page changes made by
            // the program.
            callbacks->onTabChanged(sidebar->GetSelection());
        }
    });
}

void VfbFrame::OnShow(wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown()) {
        return;
    }
    // One complete re-layout of the frame and its children, drawn once.
    Freeze();
    Layout();
    SendSizeEvent();
    Thaw();
}

void VfbFrame::OnDoubleClick(wxMouseEvent&) {
    guarded([this] {
        Pixel const image = pane->getCurrentSize();
        wxSize const client = GetClientSize();
        wxSize const paneSize = pane->GetSize();
        // The frame changes by the difference between the image and the pane: a client width of
        // 1000 with a pane of 800 and an image of 640 becomes 840. What surrounds the pane keeps
        // its size.
        SetClientSize(client.GetWidth() - paneSize.GetWidth() + image.x,
                      client.GetHeight() - paneSize.GetHeight() + image.y);
    });
}

void VfbFrame::OnMyKeyUp(wxKeyEvent& event) {
    // Skipped first, so that the focused control and OnKeyUp still receive the key.
    event.Skip();
    guarded([this, &event] {
        int const key = event.GetKeyCode();
        bool const control = event.ControlDown();
        wxSize const client = pane->GetClientSize();
        // A key has no pointer position, so keyboard zoom works around the middle of the pane. It
        // acts on release, so a held key gives one step.
        Pixel const centre(client.GetWidth() / 2, client.GetHeight() / 2);
        switch (key) {
        case WXK_ESCAPE:
            // Escape counts without Ctrl, Shift or Alt, which leaves those combinations free for
            // others.
            if (!control && !event.ShiftDown() && !event.AltDown() && callbacks) {
                callbacks->stopRender(false);
            }
            break;
        case 'C':
            if (control) {
                copyToClipboard();
            }
            break;
        case '+':
        case '1':
        case WXK_ADD:
        case WXK_NUMPAD_ADD:
            if (control) {
                pane->doZoom(centre, true);
            }
            break;
        case '-':
        case WXK_SUBTRACT:
        case WXK_NUMPAD_SUBTRACT:
            if (control) {
                pane->doZoom(centre, false);
            }
            break;
        default:
            break;
        }
    });
}

void VfbFrame::OnKeyDown(wxKeyEvent& event) {
    event.Skip();
    // Shift does nothing in the reduced layout, where the button is hidden, nor while
    // onCompareState has the button disabled.
    if (event.GetKeyCode() != WXK_SHIFT || reducedLayout || !regionButton->getState().has(TovelBorderState::ENABLED)) {
        return;
    }
    regionButton->setToggled(true);
    // Shift arms drawing just from OFF, and the release undoes just ARMED, so a mode switched on
    // with the button survives a press of Shift. The repeated events of a held key find ARMED and
    // change nothing.
    if (regions && regions->drawingMode == MultiRegion::DrawingMode::OFF) {
        regions->drawingMode = MultiRegion::DrawingMode::ARMED;
    }
    Refresh(true);
}

void VfbFrame::OnKeyUp(wxKeyEvent& event) {
    event.Skip();
    if (event.GetKeyCode() != WXK_SHIFT || reducedLayout || !regionButton->getState().has(TovelBorderState::ENABLED)) {
        return;
    }
    regionButton->setToggled(false);
    if (regions && regions->drawingMode == MultiRegion::DrawingMode::ARMED) {
        regions->drawingMode = MultiRegion::DrawingMode::OFF;
    }
    Refresh(true);
}

void VfbFrame::OnScroll(wxMouseEvent& event) {
    // The selector is a child too, so recursiveSetup bound this handler on it. Without the flag
    // the forwarded event would come back here and be forwarded again without end.
    if (forwardingWheel) {
        // The selector's own wheel handler takes the forwarded event.
        event.Skip();
        return;
    }
    guarded([this, &event] {
        auto* const source = dynamic_cast<wxWindow*>(event.GetEventObject());
        // The event's position is relative to the window that sent it. Screen coordinates let the
        // tests below compare it with other windows, so the wheel goes to what lies under the
        // pointer and not to the focused control.
        wxPoint const screen = source ? source->ClientToScreen(event.GetPosition()) : wxGetMousePosition();
        if (channelSelector->IsShown() && channelSelector->isInside(screen)) {
            // The forwarded event is a copy, so the original keeps its sender.
            wxMouseEvent forwarded(event);
            forwarded.SetEventObject(channelSelector);
            forwardingWheel = true;
            channelSelector->GetEventHandler()->ProcessEvent(forwarded);
            forwardingWheel = false;
            return;
        }
        // IsShownOnScreen also takes the parents into account, so a closed sidebar does not catch
        // the wheel; it then goes on to the image pane.
        if (historyTab->IsShownOnScreen() && historyTab->GetScreenRect().Contains(screen)) {
            historyTab->scrollThumbnails(event.GetWheelRotation());
            return;
        }
        pane->OnScroll(event);
    });
}

} // namespace Tessra

#pragma once

#include "base/math/RgbBytes.h"
#include "base/string/String.h"
#include "renderer/api/ICore.h"
#include "renderer/api/LogMessage.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <vector>
#include <wx/bitmap.h>
#include <wx/frame.h>

class wxCloseEvent;
class wxCommandEvent;
class wxFlexGridSizer;
class wxMouseEvent;
class wxScrolledWindow;
class wxSizeEvent;
class wxSizer;
class wxStaticBitmap;
class wxTextCtrl;

namespace Tessra {

class CustomButton;
class CustomComboBox;
class CustomTextButton;
class MyClientData;

// The one process-wide window that lists the messages shown to the user, oldest first: a row per
// message with its icon, its text with an optional action link and "Learn more »", and the links
// "Dismiss" and "Ignore similar messages". A toolbar copies the list to the clipboard as text,
// clears it and holds the "Show: " level; a footer points to the help desk when the installation
// names one. The window is made by the first message and forgotten when it closes; what outlives it
// (its place, the level, the ignored ids) is the static `settings`.
//
// Threads: the static operations may be called from any thread. A message added off the user-
// interface thread is copied and listed later by the application object on that thread; the level,
// the ignored ids and the ids of listed SHOW_ONCE messages are guarded by one mutex. Windows are
// touched on the user-interface thread only. Without a display (and before init or after shutdown)
// no window is made and every message goes to standard error instead.
class ErrorWindow : public wxFrame {
public:
    // The level of the toolbar's combo box. The window itself lists every message it is given.
    enum ShowOption : std::uint8_t {
        ERRORS_ONLY = 0,
        ERRORS_AND_WARNINGS = 1,
    };

    // The installation's help desk, named in the footer; without both parts there is no footer.
    struct HelpDesk {
        // An http or https address; the link opens nothing else.
        String url;
        String label;
    };

    // The windows' fixed look and the state that outlives every window.
    struct Settings {
        static constexpr RgbBytes SEPARATOR_COLOUR{32, 32, 32};
        // Link text: footer link, row links, the two links of each row.
        static constexpr RgbBytes LINK_COLOUR{81, 167, 241};
        // Pixels around each control of a row, and of the toolbar.
        static constexpr int ROW_BORDER = 5;
        static constexpr int TOOLBAR_BORDER = 1;
        // Controls per row: icon, text, "Dismiss", "Ignore similar messages".
        static constexpr int COLUMNS = 4;
        // Factor on the pixel size of the frame's font.
        static constexpr float FONT_SCALE = 0.95f;
        static constexpr int MIN_WIDTH = 650;
        static constexpr int MIN_HEIGHT = 400;
        // Most rows listed at once; later messages are dropped until a row goes.
        static constexpr int MAX_MESSAGES = 50;

        // Guards config, ignoredIds, shownUniqueIds, helpDesk, queue, windowsEnabled and
        // drainRequested. Never held while a window is touched or a host callback runs.
        std::mutex mutex;
        ICore::ErrorWindowConfig config;
        // Ids whose messages are not listed; emptied only by resetIgnoredMessageIds.
        std::set<std::uint32_t> ignoredIds;
        // Ids of listed messages that carry SHOW_ONCE.
        std::set<std::uint32_t> shownUniqueIds;
        HelpDesk helpDesk;
        // Messages from other threads waiting for the user-interface thread.
        std::vector<LogMessage> queue;
        bool drainRequested = false;
        // Between init and shutdown with a display.
        bool windowsEnabled = false;

        // User-interface thread only: the next window's place, and the row icons (valid while
        // windows are enabled).
        wxSize size{MIN_WIDTH, MIN_HEIGHT};
        wxPoint position = wxDefaultPosition;
        wxBitmap errorIcon;
        wxBitmap warningIcon;
    };

    // Library start-up: enables windows when the toolkit has a display and decodes the icons.
    static void init();
    // Library shut-down, on the user-interface thread: closes an open window (as the user would)
    // and writes messages still queued to standard error; later messages go there too.
    static void shutdown();

    // Lists the message unless its id is ignored. On the user-interface thread the window is made
    // when there is none, parented by the host's main window; an exception of building the window
    // or the row passes to the caller. From other threads the message is queued.
    static void addMessage(LogMessage const& message);

    // The level as the host stores it; an open window's combo box keeps what it shows.
    static void setConfig(ICore::ErrorWindowConfig const& config);
    static ICore::ErrorWindowConfig getConfig();

    // Adds an id to the ignored ids, as "Ignore similar messages" does.
    static void ignoreMessageId(int id);
    // Forgets every ignored id; rows already removed stay removed.
    static void resetIgnoredMessageIds();

    // Sets the footer's help desk of windows made from now on; an empty url or label: no footer.
    static void setHelpDesk(HelpDesk const& helpDesk);

    // The text written for a message without a window: "Error: " or "Warning: " and the message
    // text.
    static String consoleText(LogMessage const& message);

    // The open window, null when there is none. User-interface thread only.
    static ErrorWindow* getInstance() { return instance; }

    // Builds the frame, hidden until its first row; sends window event 0.
    explicit ErrorWindow(wxWindow* parent);
    ~ErrorWindow() override;

    // The rows listed.
    int getMessageCount() const;
    // Removes the row of any of its four controls, between window events 2 and 3.
    void removeLine(wxWindow* control);
    // Removes every row, between window events 2 and 3; the window stays open.
    void removeAllLines();
    // Puts the text form of the list on the clipboard; nothing when the clipboard cannot be opened.
    void copyToClipboard();
    // The text form of the list: per row "===== Error(<id>) =====\n" (or Warning), the text and
    // "\n\n".
    String clipboardText() const;

    // The controls, for hosts' tests and the window's own use.
    struct RowControls {
        wxStaticBitmap* icon;
        wxTextCtrl* text;
        CustomTextButton* dismiss;
        CustomTextButton* ignore;
    };
    RowControls row(int index) const;
    // The record of row `index` as its text control holds it (link ranges, cursor).
    MyClientData const& rowRecord(int index) const;
    CustomButton* copyButton() const { return copyButtonControl; }
    CustomButton* clearButton() const { return clearButtonControl; }
    CustomComboBox* levelBox() const { return levelBoxControl; }
    // Null when the window has no footer.
    CustomTextButton* helpLink() const { return helpLinkControl; }
    wxScrolledWindow* listPanel() const { return list; }

private:
    void initToolbar(wxSizer* mainSizer);
    void initFooter(wxSizer* mainSizer, HelpDesk const& helpDesk);
    void initColours();

    void addMessageImpl(LogMessage const& message);
    void buildRow(MyClientData& record);
    void layoutRowText(MyClientData& record);
    void removeLineImpl(wxWindow* control);
    // Lays out the list, whose scrolled area follows the rows, once the event being handled has
    // returned: the rows added or removed meanwhile, and the texts that changed height, share one
    // layout. After an added row it scrolls to the newest row unless the window is active.
    void scheduleRelayout();
    void ignoreCategory(wxWindow* control);
    // Runs the action of a row's link and lists an error when it throws.
    void runAction(MyClientData const& record);

    void onButton(wxCommandEvent& event);
    void onComboBoxSelected(wxCommandEvent& event);
    void onClose(wxCloseEvent& event);
    void onTextLeftUp(wxMouseEvent& event);
    void onTextMouseMove(wxMouseEvent& event);
    void onTextSize(wxSizeEvent& event);

    // UI thread: lists a message, making the window first when there is none.
    static void listMessage(LogMessage const& message);
    // UI thread: lists what other threads queued.
    static void drainQueue();
    // Queues the message for the UI thread, or writes it to standard error when windows are off.
    static void enqueue(LogMessage const& message);
    static void writeToConsole(LogMessage const& message);
    static bool isIgnored(int id);

    static Settings settings;
    static ErrorWindow* instance;
    // True while a window changes its list on the UI thread; a message that arrives meanwhile
    // (a toolkit assertion inside the change) is queued instead of listed inside the change.
    static bool changing;

    wxScrolledWindow* list = nullptr;
    wxFlexGridSizer* grid = nullptr;
    CustomTextButton* helpLinkControl = nullptr;
    CustomButton* copyButtonControl = nullptr;
    CustomButton* clearButtonControl = nullptr;
    CustomComboBox* levelBoxControl = nullptr;
    wxWindow* separators[2] = {nullptr, nullptr};
    bool relayoutPending = false;
    bool scrollToNewest = false;
};

} // namespace Tessra

#pragma once

#include "base/common/Array.h"
#include "base/common/Flags.h"
#include "base/common/Function.h"
#include "base/common/SharedPtr.h"
#include "base/math/Pixel.h"
#include "base/string/String.h"
#include "base/ui/EnviroConfig.h"
#include "renderer/api/PostProcessingTabControl.h"
#include "renderer/api/WxVfbTab.h"
#include "base/thread/CallbackList.h"

#include <ctime>
#include <exception>
#include <stdexcept>
#include <functional>
#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/timer.h>

class wxAuiNotebookEvent;

namespace Tessra {

class CompareView;
class CustomButton;
class CustomComboBox;
class CustomDropdownButton;
class DrawPane;
class DrTab;
class FrameBuffer;
class HistoryTab;
class ICore;
class IFrameBuffer;
class MultiRegion;
class MyNotebook;
class PostProcessTab;
class StatsTab;
class TovelBorder;
struct PostProcessData;

namespace Abstract {
class Settings;
class VfbCallbacks;
} // namespace Abstract

// The frame-buffer window: a toolbar of skinned buttons and the channel selector over the image
// pane, with the sidebar notebook beside it. Owns the render regions, the compare view and the
// render-start list; turns clicks, keys and the wheel into host calls or view changes. Made hidden
// at the first render start by WxVfb, hidden (not destroyed) when the user closes it, destroyed
// with WxVfb. User-interface thread only.
//
// No exception leaves an event handler: handlers run through guarded(), which shows the error in
// the error window.
class VfbFrame : public wxFrame {
public:
    // What the frame asks of the machine, replaceable by tests.
    struct Environment {
        // The screen size a new image is fitted into.
        std::function<Pixel()> screenSize;
        // The "Erase" confirmation: true for OK.
        std::function<bool(wxWindow* parent)> confirmErase;
        // The time of the first-of-April check.
        std::function<std::time_t()> now;
    };
    static Environment& environment();

    // Toolbar window ids.
    enum ToolId : int {
        ID_SAVE = 0,
        ID_HOST = 1,
        ID_COPY = 2,
        ID_REFRESH = 3,
        ID_ERASE = 4,
        ID_TOOLS = 5,
        ID_STOP = 6,
        ID_RENDER = 7,
        ID_REGION = 8,
        ID_CANCEL = 9,
        ID_START_IR = 10,
        ID_SAVE_ALL = 11,
        ID_DUMP_EXR = 12,
        ID_REMOVE_ALL = 13,
        ID_CHANNELS = 14,
        ID_ICON_TIMER = 15,
    };

    static constexpr int ICON_PERIOD_MS = 70;
    static constexpr int BUTTON_WIDTH = 73;
    static constexpr int BUTTON_HEIGHT = 24;
    static constexpr int SELECTOR_WIDTH = 200;

    VfbFrame(wxWindow* parent, EnviroConfig const& skin, ICore* core);
    ~VfbFrame() override;

    // Builds the full or the reduced (benchmark) layout.
    void layout(bool reduced);
    // Binds the frame's key and wheel handlers to the window and its descendants and skins them.
    void recursiveSetup(wxWindow* window);

    void setSidebarTab(WxVfbTab tab);
    // Throws the STOP exception for a tab outside Post to DR.
    void showTab(WxVfbTab tab, bool show);
    void setSidebarActive(bool active);
    void setTitleBarText(String const& text);
    void updateTitlebar();
    Pixel getCanvasSize() const;
    void postProcessingChanged(PostProcessData const& data, String const& text,
                               Flags<PostProcessingTabControl> controls);

    // The render cycle.
    void startRender(IFrameBuffer* frameBuffer, Abstract::Settings* settings, Abstract::VfbCallbacks* callbacks,
                     bool animate);
    void stopRender();
    void updateStartStop(bool running);
    void updateContent(bool now);
    void setRefreshTime(long long milliseconds);
    void copyToClipboard();

    // Forgets the core's objects before the core goes: the icon timer stopped, the probe closed,
    // the host callbacks, the live frame buffer, the compare slots and the core dropped.
    void detach();

    // Runs `action`, showing an exception's text in the error window instead of passing it on.
    template <typename Action>
    void guarded(Action&& action) noexcept;

    // Read by the image pane and the tests.
    ICore* core;
    DrawPane* pane = nullptr;
    CustomComboBox* channelSelector = nullptr;
    MyNotebook* sidebar = nullptr;
    StatsTab* statsTab = nullptr;
    DrTab* drTab = nullptr;
    HistoryTab* historyTab = nullptr;
    PostProcessTab* postTab = nullptr;
    bool rendering = false;
    int iconIndex = 0;
    bool iconStepForward = true;
    Abstract::VfbCallbacks* callbacks = nullptr;
    int displayedChannel = -1;
    FrameBuffer* frameBuffer = nullptr;
    SharedPtr<MultiRegion> regions;
    SharedPtr<CompareView> compareView;
    CustomDropdownButton* saveButton = nullptr;
    CustomButton* hostButton = nullptr;
    CustomButton* copyButton = nullptr;
    CustomButton* refreshButton = nullptr;
    CustomButton* eraseButton = nullptr;
    CustomButton* toolsButton = nullptr;
    CustomDropdownButton* stopButton = nullptr;
    CustomDropdownButton* renderButton = nullptr;
    CustomDropdownButton* regionButton = nullptr;
    bool reducedLayout = false;
    String titleText;
    // Called at every render start with the image size and whether the host fixes the view.
    CallbackList<void(Pixel, bool)> renderStartCallbacks;
    wxTimer iconTimer;
    Array<wxIcon> icons;

private:
    void createToolbar();
    void createSidebar();
    void onRegionMode(bool on);
    void onCompareState(bool live);
    void erase();
    void toggleTools();
    void setDrawingMode(int mode);

    void OnResize(wxSizeEvent& event);
    void OnQuit(wxCloseEvent& event);
    void OnElementsBox(wxCommandEvent& event);
    void OnSmileyTimer(wxTimerEvent& event);
    void OnMenu(wxCommandEvent& event);
    void OnTabChanged(wxAuiNotebookEvent& event);
    void OnShow(wxShowEvent& event);
    void OnDoubleClick(wxMouseEvent& event);
    void OnMyKeyUp(wxKeyEvent& event);
    void OnScroll(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);

    // The pane's bordered panel.
    TovelBorder* panePanel = nullptr;
    EnviroConfig skin;
    // A wheel event being handed to the channel selector.
    bool forwardingWheel = false;
    SharedPtr<Function<void(bool)>> regionModeListener;
    SharedPtr<Function<void(bool)>> compareListener;
    SharedPtr<Function<void(wxWindow*)>> historyWindowListener;
};

// Shows an exception's text in the error window.
void showInErrorWindow(std::exception const& error) noexcept;

template <typename Action>
void VfbFrame::guarded(Action&& action) noexcept {
    try {
        action();
    } catch (std::exception const& error) {
        showInErrorWindow(error);
    } catch (...) {
        showInErrorWindow(std::runtime_error("unknown error in the frame-buffer window"));
    }
}

} // namespace Tessra

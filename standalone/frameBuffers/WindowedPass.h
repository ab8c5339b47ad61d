#pragma once

#include "base/string/String.h"
#include "base/system/CpuSpeed.h"
#include "standalone/frameBuffers/StandaloneEnvironment.h"

#include <exception>
#include <wx/evtloop.h>
#include <wx/timer.h>

namespace Tessra {

class Context;

namespace Abstract {
class FbWindow;
}

// The event handling of one frame of a windowed render: the handlers of the window being closed,
// the frame's end, a new render asked for and the refresh timer, bound on the application when
// the pass starts and unbound when it ends, so that no handler outlives its pass. Runs its own
// event loop until a handler ends it. Main thread only.
class WindowedPass : public wxEvtHandler {
public:
    // The refresh period never falls below this, so that a period of 0 does not repaint without
    // pause.
    static constexpr int MIN_REFRESH_MS = 20;

    using RenderStamp = StandaloneEnvironment::RenderStamp;

    // `number` tells this pass's render-finished event from those of earlier passes; `failure`
    // holds the frame's exception once its render-finished event has arrived.
    WindowedPass(StandaloneEnvironment& environment, Context& run, Abstract::FbWindow& window,
                 Utils::CpuSpeedMonitor& monitor, RenderStamp stamp, int number, int refreshMs,
                 std::exception_ptr const& failure);
    ~WindowedPass() override;
    WindowedPass(WindowedPass const&) = delete;
    WindowedPass& operator=(WindowedPass const&) = delete;

    // Runs the event loop until the window is closed, a new render is asked for, or the frame
    // ends while another one is asked for.
    void run();

    // Queues the render-finished event of the frame of pass `number`. Safe from any thread.
    static void queueFinished(int number);
    // Queues a request for a new render, addressed to the pass running now: a request still queued
    // when its pass ends (a second click) does not restart the next pass too. Main thread only.
    static void queueStartRender();

private:
    void onClosed(wxCommandEvent& event);
    void onFinished(wxCommandEvent& event);
    void onStartRender(wxCommandEvent& event);
    void onTimer(wxTimerEvent& event);
    void showResultDialog();

    StandaloneEnvironment& mEnvironment;
    Context& mRun;
    Abstract::FbWindow& mWindow;
    Utils::CpuSpeedMonitor& mMonitor;
    RenderStamp const mStamp;
    int const mNumber;
    std::exception_ptr const& mFailure;
    wxGUIEventLoop mLoop;
    wxTimer mTimer;

    // The number of the pass whose event loop runs, 0 between passes.
    static int sRunningNumber;
};

} // namespace Tessra

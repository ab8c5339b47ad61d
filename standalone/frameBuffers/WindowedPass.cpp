/*
 * Handles what happens in the window during one frame: application events and timer ticks become
 * repaints, messages and the renderAgain flag that StandaloneEnvironment reads after the loop. The
 * render thread takes part only by queueing an event. Finish and restart events carry a pass
 * number, and one that does not match the current pass is dropped.
 */
#include "standalone/frameBuffers/WindowedPass.h"

#include "base/ui/WxUiUtils.h"
#include "renderer/api/ICore.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/frameBuffer/IFrameBuffer.h"
#include "standalone/frameBuffers/FbWindow.h"
#include "standalone/frameBuffers/StandaloneEnvironment.h"
#include "standalone/parsers/Context.h"
#include "standalone/ui/AppEvents.h"
#include "standalone/ui/BenchmarkResultDialog.h"

#include <algorithm>
#include <wx/app.h>

namespace Tessra {

namespace {

constexpr double MHZ_PER_GHZ = 1000.0;

// Rethrows the stored exception to learn its type. The pointer must not be null, which onFinished
// checks before calling.
String describe(std::exception_ptr const& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (std::exception const& error) {
        return String::fromUtf8(error.what());
    } catch (...) {
        return String("The render failed for an unknown reason");
    }
}

} // namespace

int WindowedPass::sRunningNumber = 0;

WindowedPass::WindowedPass(StandaloneEnvironment& environment, Context& run, Abstract::FbWindow& window,
                           Utils::CpuSpeedMonitor& monitor, RenderStamp stamp, int const number, int const refreshMs,
                           std::exception_ptr const& failure)
    : mEnvironment(environment), mRun(run), mWindow(window), mMonitor(monitor), mStamp(std::move(stamp)),
      mNumber(number), mFailure(failure), mTimer(this) {
    wxTheApp->Bind(wxEventTypeTag<wxCommandEvent>(vfbClosedEventType), &WindowedPass::onClosed, this);
    wxTheApp->Bind(wxEventTypeTag<wxCommandEvent>(renderFinishedEventType), &WindowedPass::onFinished, this);
    wxTheApp->Bind(wxEventTypeTag<wxCommandEvent>(startRenderEventType), &WindowedPass::onStartRender, this);
    // The timer was built with this object as its owner, so its events arrive here and not at the
    // application; this binding ends with the object and needs no Unbind.
    Bind(wxEVT_TIMER, &WindowedPass::onTimer, this);
    // A setting of 0 or 5 gives a period of 20 ms, one of 250 stays 250.
    mTimer.Start(std::max(refreshMs, MIN_REFRESH_MS), wxTIMER_CONTINUOUS);
    sRunningNumber = number;
}

WindowedPass::~WindowedPass() {
    // A restart requested from here until the next pass carries 0, which matches no pass, since
    // their numbers start at 1.
    sRunningNumber = 0;
    mTimer.Stop();
    wxTheApp->Unbind(wxEventTypeTag<wxCommandEvent>(vfbClosedEventType), &WindowedPass::onClosed, this);
    wxTheApp->Unbind(wxEventTypeTag<wxCommandEvent>(renderFinishedEventType), &WindowedPass::onFinished, this);
    wxTheApp->Unbind(wxEventTypeTag<wxCommandEvent>(startRenderEventType), &WindowedPass::onStartRender, this);
}

void WindowedPass::queueFinished(int const number) {
    if (wxAppConsole* const app = wxAppConsole::GetInstance()) {
        wxCommandEvent event(renderFinishedEventType, 0);
        event.SetInt(number);
        // QueueEvent takes ownership of a heap event and may be called from another thread, hence
        // the clone of the local one. Without an application object nothing is queued.
        app->QueueEvent(event.Clone());
    }
}

void WindowedPass::queueStartRender() {
    wxCommandEvent event(startRenderEventType, 0);
    event.SetInt(sRunningNumber);
    wxTheApp->QueueEvent(event.Clone());
}

void WindowedPass::run() {
    mLoop.Run();
}

void WindowedPass::onClosed(wxCommandEvent&) {
    mRun.core->cancelRender();
    // Only marks the loop to end; run() returns after this handler has. renderAgain is left alone,
    // so closing does not ask for another frame.
    mLoop.ScheduleExit();
}

void WindowedPass::onFinished(wxCommandEvent& event) {
    if (event.GetInt() != mNumber) {
        // The end of a frame of an earlier pass.
        return;
    }
    mWindow.renderFinished();
    // The stamp is updated before the repaint, so that the finished image is shown with its final
    // values.
    mRun.frameBuffer->updateRenderStamp(mStamp.format, mStamp.shown);
    mWindow.refresh();
    // A failed frame shows its error and no benchmark result, and a cancelled or stopped one shows
    // no result either.
    if (mFailure) {
        mRun.core->showLogMessage(LogMessage(LogMessage::Type::Error, describe(mFailure)));
    } else if (mRun.benchmark.enabled && !mRun.core->wasCancelledOrStopped()) {
        showResultDialog();
    }
    // Otherwise the loop goes on after the frame has ended, keeping the image or the error on
    // screen until the window is closed or a restart is asked for.
    if (mEnvironment.renderAgain) {
        mLoop.ScheduleExit();
    }
}

void WindowedPass::showResultDialog() {
    try {
        BenchmarkResultDialog dialog(mRun.vfbWindow, mRun.skin, mRun.benchmark.statsFile,
                                     mMonitor.getCurrentAverage() / MHZ_PER_GHZ);
        // What the services configuration ignored, such as why results cannot be submitted, is
        // said in the run's log, once however many frames the run shows the dialog for.
        if (mRun.logger && !mRun.benchmark.servicesWarningsLogged) {
            Stack<String> const& warnings = dialog.getServices().getWarnings();
            for (int index = 0; index < warnings.size(); ++index) {
                mRun.logger->log(LogMessage(LogMessage::Type::Warning, warnings[index]));
            }
            mRun.benchmark.servicesWarningsLogged = true;
        }
        dialog.ShowModal();
    } catch (std::exception const& error) {
        mRun.core->showLogMessage(LogMessage(LogMessage::Type::Error, String::fromUtf8(error.what())));
    }
    // Also reached after a caught exception, so the next frame's average does not include the
    // speeds sampled for this one.
    mMonitor.reset();
}

void WindowedPass::onStartRender(wxCommandEvent& event) {
    if (event.GetInt() != mNumber) {
        // Asked for during an earlier pass, which has restarted already.
        return;
    }
    // The running frame is not cancelled here: the environment does that once the loop has
    // returned, and then finds the flag set.
    mEnvironment.renderAgain = true;
    mLoop.ScheduleExit();
}

void WindowedPass::onTimer(wxTimerEvent&) {
    mRun.frameBuffer->updateRenderStamp(mStamp.format, mStamp.shown);
    mWindow.refresh();
    mMonitor.update();
}

} // namespace Tessra

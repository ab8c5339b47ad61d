/*
 * Opens one core session, renders its frames on a standby thread while the caller waits, and
 * closes the session whether the frames return or throw. A silent run blocks on the thread; a
 * windowed run spends the wait in the event loop of a WindowedPass. Both loops share renderAgain:
 * the job clears it as a frame starts, and if it is set once the thread has finished,
 * prepareNextFrame resets the buffer and the core for another round.
 */
#include "standalone/frameBuffers/StandaloneEnvironment.h"

#include "base/common/AutoPtr.h"
#include "base/common/Exception.h"
#include "base/common/Function.h"
#include "renderer/api/ICore.h"
#include "renderer/api/IStats.h"
#include "renderer/api/Settings.h"
#include "renderer/frameBuffer/IFrameBuffer.h"
#include "standalone/AppSettings.h"
#include "standalone/frameBuffers/WindowedPass.h"
#include "standalone/parsers/Context.h"
#include "standalone/ui/AppEvents.h"

#include <exception>

namespace Tessra {

namespace {

constexpr int RENDER_THREAD_STACK_SIZE = 1048576;
// The processor speed shown by the benchmark result dialog is sampled at most this often.
constexpr long long CPU_SPEED_SAMPLE_MS = 1100;

AutoPtr<StandaloneEnvironment> gInstance;

} // namespace

StandaloneEnvironment* StandaloneEnvironment::getInstance() {
    if (!gInstance) {
        gInstance = makeAutoPtr<StandaloneEnvironment>();
    }
    return gInstance.get();
}

void StandaloneEnvironment::destroyInstance() {
    gInstance = nullptr;
}

StandaloneEnvironment::StandaloneEnvironment() {
    mRenderThread.configure(RENDER_THREAD_STACK_SIZE, String("_TESSRA_STANDALONE_Thread"));
}

void StandaloneEnvironment::render(Abstract::FbWindow* const window, bool const silent) {
    Context& run = *context;
    // Both stamp values are read once per session, so changing these settings between frames does
    // not alter the stamp.
    RenderStamp const stamp{run.settings->get(RENDER_STAMP_SETTING_ID),
                            run.settings->get(RENDER_STAMP_USE_SETTING_ID).getBool()};
    run.core->sanityCheck(run.scene);
    run.core->sanityCheck(run.settings);
    // Stays outside the try block: if the session fails to open, endSession must not be called for
    // it.
    run.core->beginSession(run.scene, run.settings, run.frameBuffer, run.logger, ICore::AdditionalInfo());
    try {
        if (silent) {
            renderFrames(*window, run, stamp);
        } else {
            renderFramesInWindow(*window, run, stamp);
        }
    } catch (...) {
        run.core->endSession();
        throw;
    }
    run.core->endSession();
}

void StandaloneEnvironment::renderFrames(Abstract::FbWindow& window, Context& run,
                                         RenderStamp const& stamp) {
    for (;;) {
        ICore* const core = run.core;
        mRenderThread.invoke(makeWrapperFunctionPtr([this, core] {
                                 renderAgain = false;
                                 // Cleared before rendering, so that a frame whose renderFrame
                                 // throws is left marked as not completed.
                                 frameCompleted = false;
                                 core->renderFrame();
                                 frameCompleted = !core->wasCancelledOrStopped();
                                 queueAppEvent(renderFinishedEventType);
                             }),
                             true);
        window.renderStarted();
        // A frame that failed rethrows its exception here.
        mRenderThread.waitForThis();
        // No event handler updates the stamp in a silent run, so it is done here, once the thread
        // is idle and before deciding on another frame.
        run.frameBuffer->updateRenderStamp(stamp.format, stamp.shown);
        if (!renderAgain) {
            return;
        }
        prepareNextFrame(run);
    }
}

void StandaloneEnvironment::renderFramesInWindow(Abstract::FbWindow& window, Context& run,
                                                 RenderStamp const& stamp) {
    Utils::CpuSpeedMonitor monitor(CPU_SPEED_SAMPLE_MS);
    for (;;) {
        // Incremented before use, so the first pass is 1 and 0 stays free to mean that no pass is
        // running.
        int const pass = ++mPassCount;
        // Must be cleared before the job starts, or the failure of an earlier frame would be
        // reported for this one.
        mFrameFailure = nullptr;
        ICore* const core = run.core;
        // The job keeps the frame's failure for the render-finished handler instead of ending the
        // thread's work with it; the window shows it and stays until closed.
        mRenderThread.invoke(makeWrapperFunctionPtr([this, core, pass] {
                                 renderAgain = false;
                                 frameCompleted = false;
                                 try {
                                     core->renderFrame();
                                     frameCompleted = !core->wasCancelledOrStopped();
                                 } catch (...) {
                                     mFrameFailure = std::current_exception();
                                 }
                                 // Queued last, after frameCompleted and mFrameFailure have their
                                 // final values, because the handler reads the failure as soon as
                                 // the event arrives.
                                 WindowedPass::queueFinished(pass);
                             }),
                             true);
        window.renderStarted();
        {
            WindowedPass handlers(*this, run, window, monitor, stamp, pass,
                                  run.settings->value<SettingId::SystemVfbUpdateInterval>(), mFrameFailure);
            handlers.run();
            // A restart request leaves the loop with the frame still rendering; without this
            // cancel the wait below would last until that frame ended by itself. The wait comes
            // before the handlers are destroyed and before mFrameFailure is read again.
            core->cancelRender();
            mRenderThread.waitForThis();
        }
        if (!renderAgain) {
            // A failure is thrown only when no other frame follows; otherwise the next round
            // clears it.
            if (mFrameFailure) {
                std::rethrow_exception(mFrameFailure);
            }
            return;
        }
        prepareNextFrame(run);
    }
}

void StandaloneEnvironment::prepareNextFrame(Context& run) {
    run.frameBuffer->initFb(run.settings, run.renderElements);
    run.frameBuffer->clearFb(run.settings->getRenderRegion(), false);
    // The windowed loop calls cancelRender after every pass, even a finished one, so the status
    // has to be reset before the next frame is judged by wasCancelledOrStopped.
    run.core->resetCancelStopStatus();
    run.core->getStats()->reset();
}

} // namespace Tessra

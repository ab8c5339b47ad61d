#pragma once

#include "base/common/Object.h"
#include "base/string/String.h"
#include "base/thread/StandbyThread.h"
#include "standalone/frameBuffers/FbWindow.h"

#include <atomic>
#include <exception>

namespace Tessra {

class Context;

// Runs the render session of a render run: checks the scene and the settings, opens the core's
// session and renders its frames on a standby thread of its own, one after the other while another
// frame is asked for. One instance per process.
class StandaloneEnvironment : public Noncopyable {
public:
    // The instance, made on the first call.
    static StandaloneEnvironment* getInstance();
    // Destroys the instance (its thread ends and is joined); the next getInstance makes a new one.
    // Called by the main thread at the end of the program, before the core library shuts down.
    static void destroyInstance();

    StandaloneEnvironment();

    // The render stamp of the session's frames: its format text and whether it is drawn.
    struct RenderStamp {
        String format;
        bool shown = false;
    };

    // One render session of `context` with the window: every frame, then the session's end.
    // `silent` runs without an event loop: the main thread waits for each frame, and a frame that
    // fails ends the session with its exception. Otherwise the main thread runs the event loop of
    // each frame (see WindowedPass) until the window is closed or another frame is asked for; a
    // failed frame is shown in the error window and its exception leaves here once the window is
    // closed. The failures of the settings reads and of the session's start leave before any frame.
    void render(Abstract::FbWindow* window, bool silent);

    // Another frame is to follow the current one; the render job clears it when a frame starts.
    std::atomic<bool> renderAgain{false};
    // Whether the last frame ended by itself, neither cancelled nor stopped; written by the render
    // job, read once render() has returned.
    std::atomic<bool> frameCompleted{false};
    // The render run being rendered; set by the run before render().
    Context* context = nullptr;

private:
    void renderFrames(Abstract::FbWindow& window, Context& run, RenderStamp const& stamp);
    void renderFramesInWindow(Abstract::FbWindow& window, Context& run, RenderStamp const& stamp);
    void prepareNextFrame(Context& run);

    StandbyThread mRenderThread;
    // Numbers the windowed frames, so that a late render-finished event of an earlier frame is
    // ignored.
    int mPassCount = 0;
    // The failure of the current windowed frame; written by the render job before it queues its
    // render-finished event.
    std::exception_ptr mFrameFailure;
};

} // namespace Tessra

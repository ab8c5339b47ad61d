#pragma once

#include "base/common/Object.h"
#include "base/string/String.h"
#include "base/thread/StandbyThread.h"
#include "standalone/frameBuffers/FbWindow.h"

#include <atomic>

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

    // One render session of `context` with the window: every frame, then the session's end.
    // `silent` runs without an event loop: the main thread waits for each frame. A frame that
    // fails ends the session and its exception leaves here; so do the failures of the settings
    // reads and of the session's start, before any frame. Only silent runs are possible until the
    // frame-buffer window exists: otherwise Exception, before anything starts.
    void render(Abstract::FbWindow* window, bool silent);

    // Another frame is to follow the current one; the render job clears it when a frame starts.
    std::atomic<bool> renderAgain{false};
    // The render run being rendered; set by the run before render().
    Context* context = nullptr;

private:
    struct RenderStamp {
        String format;
        bool shown = false;
    };

    void renderFrames(Abstract::FbWindow& window, Context& run, RenderStamp const& stamp);
    void prepareNextFrame(Context& run);

    StandbyThread mRenderThread;
};

} // namespace Tessra

#include "standalone/frameBuffers/StandaloneEnvironment.h"

#include "base/common/AutoPtr.h"
#include "base/common/Exception.h"
#include "base/common/Function.h"
#include "renderer/api/ICore.h"
#include "renderer/api/IStats.h"
#include "renderer/api/Settings.h"
#include "renderer/frameBuffer/IFrameBuffer.h"
#include "standalone/AppEvents.h"
#include "standalone/AppSettings.h"
#include "standalone/parsers/Context.h"

namespace Tessra {

namespace {

constexpr int RENDER_THREAD_STACK_SIZE = 1048576;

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
    if (!silent) {
        throw Exception("Rendering into a frame-buffer window is not available yet: render silently (-silent).");
    }
    Context& run = *context;
    RenderStamp const stamp{run.settings->get(RENDER_STAMP_SETTING_ID),
                            run.settings->get(RENDER_STAMP_USE_SETTING_ID).getBool()};
    run.core->sanityCheck(run.scene);
    run.core->sanityCheck(run.settings);
    run.core->beginSession(run.scene, run.settings, run.frameBuffer, run.logger, ICore::AdditionalInfo());
    try {
        renderFrames(*window, run, stamp);
    } catch (...) {
        run.core->endSession();
        throw;
    }
    run.core->endSession();
}

void StandaloneEnvironment::renderFrames(Abstract::FbWindow& window, Context& run, RenderStamp const& stamp) {
    for (;;) {
        ICore* const core = run.core;
        mRenderThread.invoke(makeWrapperFunctionPtr([this, core] {
                                 renderAgain = false;
                                 core->renderFrame();
                                 queueAppEvent(renderFinishedEventType);
                             }),
                             true);
        window.renderStarted();
        // A frame that failed rethrows its exception here.
        mRenderThread.waitForThis();
        run.frameBuffer->updateRenderStamp(stamp.format, stamp.shown);
        if (!renderAgain) {
            return;
        }
        prepareNextFrame(run);
    }
}

void StandaloneEnvironment::prepareNextFrame(Context& run) {
    run.frameBuffer->initFb(run.settings, run.renderElements);
    run.frameBuffer->clearFb(run.settings->getRenderRegion(), false);
    run.core->resetCancelStopStatus();
    run.core->getStats()->reset();
}

} // namespace Tessra

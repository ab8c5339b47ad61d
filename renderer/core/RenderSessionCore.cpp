/*
 * Guards the lifecycle of the single render session a core can hold and passes the real work to
 * the functions of RenderSession. The session pointer is the state shared by all calls:
 * beginSession refuses to run while it is set, renderFrame and endSession throw while it is null,
 * and dumpReport then quietly does nothing.
 */
#include "base/common/Exception.h"
#include "base/common/ScopeGuard.h"
#include "renderer/core/Core.h"
#include "renderer/core/RenderReport.h"
#include "renderer/core/RenderSession.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/scene/Scene.h"

namespace Tessra {

namespace {

void requireSession(InternalInterface const* const session, char const* const operation) {
    if (!session) {
        throw Exception(String(operation) + String(" needs an open render session; call beginSession first"));
    }
}

} // namespace

void Core::beginSession(IScene* const scene, Abstract::Settings* const settings, IFrameBuffer* const fb,
                        Abstract::Logger* const logger, AdditionalInfo const& info) {
    if (session()) {
        throw Exception(String("A render session is already open on this core; call endSession first"));
    }
    // The cast gives null for a null argument as well as for an object of another implementation,
    // so the one test below catches both.
    Scene* const coreScene = dynamic_cast<Scene*>(scene);
    FrameBuffer* const frameBuffer = dynamic_cast<FrameBuffer*>(fb);
    if (!coreScene || !frameBuffer || !settings || !logger) {
        throw Exception(String("beginSession needs a scene and a frame buffer made by a core, settings and a logger"));
    }
    AutoPtr<InternalInterface> begun =
        beginRenderSession(coreScene, settings, frameBuffer, logger, info, &stats(), &scheduler());
    // Set before the session opens, because the frame's slave steps are skipped while this pointer
    // is null.
    begun->distributedRender = &distributedRender();
    openSession(std::move(begun));
}

void Core::renderFrame() {
    requireSession(session(), "renderFrame");
    setRendering(true);
    // Clears the flag on return and on exception alike. The guard outlives the catch block, so the
    // core still counts as rendering while the slaves are terminated.
    ScopeGuard const clearRendering([this] { setRendering(false); });
    try {
        renderSessionFrame(*session());
    } catch (...) {
        // The slaves' frame ends with every frame, also one that failed.
        distributedRender().terminateSlaves(false);
        throw;
    }
}

void Core::endSession() {
    requireSession(session(), "endSession");
    // Must run before closeSession, since it still uses the session's scene, statistics, logger
    // and settings.
    endRenderSession(*session());
    closeSession();
}

void Core::sanityCheck(IScene*) const {}

void Core::sanityCheck(Abstract::Settings* const settings) const {
    checkPersistedSettings(settings);
}

void Core::dumpReport(FilePath const& path) const {
    if (session()) {
        writeRenderReport(*session(), path);
    }
}

} // namespace Tessra

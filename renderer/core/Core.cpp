/*
 * Gives the host its scenes, frame buffers and render elements, and control over the one session
 * held at a time. openSession installs the session, the cancel, stop and reset calls write its run
 * state, the queries read it, and closeSession takes it away. mSessionMutex guards the pointer
 * throughout, so a request from another thread can't reach a session that is being replaced.
 * Without a session, requests do nothing and queries return false.
 */
#include "renderer/core/Core.h"

#include "base/common/Exception.h"
#include "base/system/Resources.h"
#include "renderer/api/CoreWindows.h"
#include "renderer/api/IWxVfb.h"
#include "renderer/renderElements/RenderElementFactory.h"
#include "renderer/core/MaterialPreviewScene.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/scene/Scene.h"

namespace Tessra {

std::atomic<std::int32_t> Core::DEBUG_scenesCreated{0};

// The name "A" gives "_TESSRA_A_Core_Scheduler_WorkerThread".
String Core::schedulerName(String const& name) {
    return "_TESSRA_" + name + "_Core_Scheduler_WorkerThread";
}

Core::Core(String const& name)
    : mScheduler(schedulerName(name), Scheduler::WORKER_PRIORITY_NORMAL),
      mVfb(coreWindows().makeVfb(*this)),
      mDr(makeAutoPtr<DistributedRender>(this, &mStats)) {}

Core::~Core() = default;

IScene* Core::createScene() {
    // Counted before construction, so a throwing constructor must be undone below: 2 becomes 3,
    // then 2 again.
    DEBUG_scenesCreated.fetch_add(1);
    try {
        return new Scene;
    } catch (...) {
        DEBUG_scenesCreated.fetch_sub(1);
        throw;
    }
}

void Core::destroyScene(IScene* const scene) {
    // Deleting null would be harmless, but lowering the count for it would not.
    if (!scene) {
        return;
    }
    delete scene;
    DEBUG_scenesCreated.fetch_sub(1);
}

IFrameBuffer* Core::createFb() {
    return new FrameBuffer(&mStats, DistributedRender::hasLocalLink());
}

void Core::destroyFb(IFrameBuffer* const fb) {
    delete fb;
}

SharedPtr<IRenderElement> Core::createRenderElement(RenderElementData const& data) {
    // The qualifier matters: the bare name would find this member and call itself without end.
    return Tessra::createRenderElement(data);
}

void Core::setupMtlPreviewScene(MtlSceneConfig const& config, IScene* const scene,
                                Abstract::Settings* const settings) const {
    // The cast gives null for a null scene as well as for a foreign one, so one check covers both.
    auto* const coreScene = dynamic_cast<Scene*>(scene);
    if (coreScene == nullptr) {
        throw Exception(String("The material-preview scene needs a scene made by a core's createScene"));
    }
    if (settings == nullptr) {
        throw Exception(String("The material-preview scene needs the settings the host renders with"));
    }
    // The scene stays the host's: unlike createScene, the set-up adds nothing to the count of
    // active scenes.
    setupMtlPreview(config, *coreScene, *settings);
}

void Core::openSession(AutoPtr<InternalInterface>&& opened) {
    std::lock_guard<SimpleLock> const lock(mSessionMutex);
    mSession = std::move(opened);
}

void Core::closeSession() noexcept {
    // Declared outside the locked block so that the session is destroyed after the mutex is
    // released; its destructor can then take time without blocking a stop or cancel request.
    AutoPtr<InternalInterface> closed;
    {
        std::lock_guard<SimpleLock> const lock(mSessionMutex);
        closed = std::move(mSession);
    }
}

void Core::cancelRender() {
    std::lock_guard<SimpleLock> const lock(mSessionMutex);
    if (mSession) {
        // An unconditional store, so a cancel also replaces an earlier stop.
        mSession->runState.store(RunState::CANCELLED, std::memory_order_relaxed);
    }
}

void Core::stopRender() {
    std::lock_guard<SimpleLock> const lock(mSessionMutex);
    if (mSession) {
        // One step: a cancel that lands between a check and a store would be weakened to a stop.
        mSession->runState.stopUnlessCancelled();
    }
}

bool Core::wasCancelled() const {
    std::lock_guard<SimpleLock> const lock(mSessionMutex);
    return mSession && mSession->runState.load(std::memory_order_relaxed) == RunState::CANCELLED;
}

bool Core::wasCancelledOrStopped() const {
    std::lock_guard<SimpleLock> const lock(mSessionMutex);
    // False also means that no session is open, not only that one is running.
    return mSession && !mSession->runState.isRunning(std::memory_order_relaxed);
}

void Core::resetCancelStopStatus() {
    std::lock_guard<SimpleLock> const lock(mSessionMutex);
    if (mSession) {
        // This clears a cancel as well as a stop.
        mSession->runState.store(RunState::RUNNING, std::memory_order_relaxed);
    }
}

void Core::showLogMessage(LogMessage const& message) {
    coreWindows().showLogMessage(message);
}

void Core::setErrorWindowConfig(ErrorWindowConfig const& config) {
    coreWindows().setErrorWindowConfig(config);
}

ICore::ErrorWindowConfig Core::getErrorWindowConfig() const {
    return coreWindows().getErrorWindowConfig();
}

void Core::resetErrorWindowIgnoredMessageIds() {
    coreWindows().resetErrorWindowIgnoredMessageIds();
}

void Core::setMultiregion(SharedPtr<Abstract::ImportanceModifier> const& modifier) {
    std::lock_guard<SimpleLock> const lock(mSessionMutex);
    // Without a session the modifier is dropped, not kept for the next one, so openSession must
    // come first.
    if (mSession) {
        mSession->multiregionModifier = modifier;
    }
}

} // namespace Tessra

#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/SharedPtr.h"
#include "base/thread/Lock.h"
#include "base/thread/Scheduler.h"
#include "renderer/api/ICore.h"
#include "renderer/api/IWxVfb.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/distributed/DistributedRender.h"
#include "renderer/stats/Stats.h"
#include "renderer/ui/VfbWindow/VfbCoreLink.h"

#include <atomic>
#include <cstdint>

namespace Tessra {

namespace Abstract {
class ImportanceModifier;
}

// One rendering core: its own scheduler and statistics, its frame-buffer window object (made by
// the library's windows, renderer/api/CoreWindows.h; none without windows), its
// distributed-rendering object and the open render session.
// The session operations (beginSession, renderFrame, endSession, sanityCheck) and dumpReport are
// defined with the frame road in RenderSessionCore.cpp.
class Core : public ICore, public VfbCoreLink::Owner, public Noncopyable {
public:
    // Starts the scheduler "_TESSRA_" + name + "_Core_Scheduler_WorkerThread" with one worker
    // per logical processor.
    explicit Core(String const& name);
    // Drops an open session without logging its statistics, destroys the distributed-rendering and
    // window objects and the statistics, then stops the scheduler.
    ~Core() override;

    // Live scenes made by createScene.
    static std::int32_t activeScenes() noexcept { return DEBUG_scenesCreated.load(); }

    // The scheduler name of a core called `name`.
    static String schedulerName(String const& name);

    IStats* getStats() override { return &mStats; }
    IWxVfb* getWxVfb() override { return mVfb.get(); }
    Scheduler* getScheduler() override { return &mScheduler; }
    IDistributedRender* getDr() override { return mDr.get(); }

    IScene* createScene() override;
    void destroyScene(IScene* scene) override;
    IFrameBuffer* createFb() override;
    void destroyFb(IFrameBuffer* fb) override;
    SharedPtr<IRenderElement> createRenderElement(RenderElementData const& data) override;

    void beginSession(IScene* scene, Abstract::Settings* settings, IFrameBuffer* fb, Abstract::Logger* logger,
                      AdditionalInfo const& info) override;
    void renderFrame() override;
    void endSession() override;
    void sanityCheck(IScene* scene) const override;
    void sanityCheck(Abstract::Settings* settings) const override;

    // The studio set of MaterialPreviewScene.h. Throws Exception for a scene that no core made or
    // null settings.
    void setupMtlPreviewScene(MtlSceneConfig const& config, IScene* scene, Abstract::Settings* settings) const override;

    void cancelRender() override;
    void stopRender() override;
    bool wasCancelled() const override;
    bool wasCancelledOrStopped() const override;
    void resetCancelStopStatus() override;
    bool isRendering() const override { return mRendering.load(std::memory_order_relaxed); }

    void showLogMessage(LogMessage const& message) override;
    void setErrorWindowConfig(ErrorWindowConfig const& config) override;
    ErrorWindowConfig getErrorWindowConfig() const override;
    void resetErrorWindowIgnoredMessageIds() override;

    // Stores the region selection for the next frame in the open session; an empty pointer
    // empties the slot. Without a session it does nothing.
    void setMultiregion(SharedPtr<Abstract::ImportanceModifier> const& modifier) override;

    // Writes the XML render report of the last frame to the file.
    void dumpReport(FilePath const& path) const;

    Stats& stats() noexcept override { return mStats; }
    Scheduler& scheduler() noexcept { return mScheduler; }
    DistributedRender& distributedRender() noexcept { return *mDr; }
    // The open session; null between sessions. Read on the thread that opens and closes sessions
    // and on the render thread it hands frames to; other threads reach the session only through
    // the run-state commands.
    InternalInterface* session() const noexcept { return mSession.get(); }
    // Both swap the session under mSessionMutex; closeSession deletes it after the swap, when no
    // run-state command can reach it any more.
    void openSession(AutoPtr<InternalInterface>&& opened);
    void closeSession() noexcept;
    void setRendering(bool rendering) noexcept { mRendering.store(rendering, std::memory_order_relaxed); }

private:
    static std::atomic<std::int32_t> DEBUG_scenesCreated;

    // Destroyed in reverse order: the session's components, the slaves' threads and the window
    // object refer to the statistics and the scheduler.
    Scheduler mScheduler;
    Stats mStats;
    AutoPtr<IWxVfb> mVfb;
    AutoPtr<DistributedRender> mDr;
    AutoPtr<InternalInterface> mSession;
    // Held by the run-state commands (cancelRender ... setMultiregion), which any thread may call
    // (a window's cancel button, a slave's link poll), while they use mSession; and by the swaps of
    // openSession and closeSession, so that no command reads the pointer while it changes or writes
    // to a session being deleted.
    mutable SimpleLock mSessionMutex;
    std::atomic<bool> mRendering{false};
};

} // namespace Tessra

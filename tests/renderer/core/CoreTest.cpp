/*
 * Checks a single Core: the run state of its session, the scenes and frame buffers it makes, its
 * scheduler, and the error-window settings and log messages it passes on. Run-state commands act
 * on the open session and do nothing without one, so most run-state tests first open a session
 * built from null pointers. The last test covers how a requested thread count becomes a number of
 * workers.
 */
#include "renderer/core/Core.h"

#include "base/thread/ThreadUtils.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Settings.h"
#include "renderer/denoising/ImportanceModifier.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/scene/Scene.h"
#include "renderer/ui/ErrorWindow/ErrorWindow.h"
#include "tests/base/thread/TestTasks.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <string>

using namespace Tessra;
using Testing::lambdaTask;

namespace {

// GoogleTest takes ownership of the environment and sets it up before the first test, so the tests
// find a started library.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

// Only the identity of this object matters: the test compares its address with the one the session
// holds.
class RegionModifier : public Abstract::ImportanceModifier {
public:
    bool applyImportance(Bucket const&, Bitmap<float, false>&) const override { return false; }
};

class CoreTest : public ::testing::Test {
protected:
    // A session on nothing, enough for the run state.
    void openEmptySession() {
        // Scene, settings, frame buffer and logger are null, so a frame must not be started on
        // this session. Its statistics and scheduler belong to the core, which has to outlive it.
        mCore.openSession(makeAutoPtr<InternalInterface>(nullptr, nullptr, nullptr, nullptr, ICore::AdditionalInfo(),
                                                         &mCore.stats(), &mCore.scheduler()));
    }

    // Dereferences the session, so one must be open.
    std::int32_t runState() const { return mCore.session()->runState.load(); }

    Core mCore{"Test"};
};

TEST_F(CoreTest, WithoutASessionRunStateCommandsDoNothing) {
    mCore.cancelRender();
    mCore.stopRender();
    mCore.resetCancelStopStatus();
    EXPECT_FALSE(mCore.wasCancelled());
    EXPECT_FALSE(mCore.wasCancelledOrStopped());
    EXPECT_FALSE(mCore.isRendering());
    EXPECT_EQ(nullptr, mCore.session());
}

TEST_F(CoreTest, RunStateTransitions) {
    using Command = void (Core::*)();
    struct Case {
        char const* name;
        Command first;
        Command second;
        std::int32_t expected;
    };
    // A cancel outranks a stop in either order: stop then cancel ends as CANCELLED, and so does
    // cancel then stop. A reset returns to RUNNING from both states.
    Case const cases[] = {
        {"cancel, stop", &Core::cancelRender, &Core::stopRender, RunState::CANCELLED},
        {"stop, cancel", &Core::stopRender, &Core::cancelRender, RunState::CANCELLED},
        {"stop, stop", &Core::stopRender, &Core::stopRender, RunState::STOPPED},
        {"cancel, reset", &Core::cancelRender, &Core::resetCancelStopStatus, RunState::RUNNING},
        {"stop, reset", &Core::stopRender, &Core::resetCancelStopStatus, RunState::RUNNING},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh session for each case, so that the state left by the previous case cannot decide
        // the result.
        openEmptySession();
        EXPECT_EQ(RunState::RUNNING, runState());
        (mCore.*c.first)();
        (mCore.*c.second)();
        EXPECT_EQ(c.expected, runState());
        // A cancel answers true to both questions, a stop only to wasCancelledOrStopped.
        EXPECT_EQ(c.expected == RunState::CANCELLED, mCore.wasCancelled());
        EXPECT_EQ(c.expected != RunState::RUNNING, mCore.wasCancelledOrStopped());
        mCore.closeSession();
    }
}

TEST_F(CoreTest, MultiregionGoesToTheOpenSession) {
    // Without a session the call is accepted and has no effect.
    mCore.setMultiregion(SharedPtr<Abstract::ImportanceModifier>());
    openEmptySession();
    auto const modifier = SharedPtr<Abstract::ImportanceModifier>(makeSharedPtr<RegionModifier>());
    mCore.setMultiregion(modifier);
    EXPECT_EQ(modifier.get(), mCore.session()->multiregionModifier.get());
    // An empty pointer removes the modifier from the session.
    mCore.setMultiregion(SharedPtr<Abstract::ImportanceModifier>());
    EXPECT_EQ(nullptr, mCore.session()->multiregionModifier.get());
}

TEST_F(CoreTest, ScenesAreCountedWhileTheyLive) {
    // The count is shared by all cores, so the test compares with the value found here and does
    // not expect zero.
    std::int32_t const before = Core::activeScenes();
    IScene* const a = mCore.createScene();
    IScene* const b = mCore.createScene();
    ASSERT_NE(nullptr, dynamic_cast<Scene*>(a));
    EXPECT_NE(a, b);
    EXPECT_EQ(before + 2, Core::activeScenes());
    mCore.destroyScene(a);
    EXPECT_EQ(before + 1, Core::activeScenes());
    // A null scene is ignored and must not lower the count.
    mCore.destroyScene(nullptr);
    EXPECT_EQ(before + 1, Core::activeScenes());
    mCore.destroyScene(b);
    EXPECT_EQ(before, Core::activeScenes());
}

TEST_F(CoreTest, FrameBuffersAreMadeAndDeleted) {
    IFrameBuffer* const fb = mCore.createFb();
    EXPECT_NE(nullptr, dynamic_cast<FrameBuffer*>(fb));
    mCore.destroyFb(fb);
    mCore.destroyFb(nullptr);
}

TEST_F(CoreTest, AccessorsReturnTheCoresOwnObjects) {
    EXPECT_EQ(static_cast<IStats*>(&mCore.stats()), mCore.getStats());
    EXPECT_EQ(&mCore.scheduler(), mCore.getScheduler());
}

// Linux keeps at most 15 characters of a thread name, so the full scheduler name is seen by the
// kernel as "_TESSRA_Test_Co".
TEST_F(CoreTest, SchedulerKeepsTheFullNameAndTheKernelSeesItsStart) {
    EXPECT_EQ(String("_TESSRA_Test_Core_Scheduler_WorkerThread"), Core::schedulerName("Test"));
    EXPECT_EQ(String("_TESSRA__Core_Scheduler_WorkerThread"), Core::schedulerName(""));

    std::string name;
    SharedPtr<Task> const task = lambdaTask([&name] {
        // Larger than the kernel's limit, so a shortened name cannot be blamed on the buffer.
        char buffer[64] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
        name = buffer;
    });
    mCore.scheduler().submit(task, TASK_PRIORITY_NORMAL);
    // The task writes to a local string from the worker thread. Waiting makes the write finish
    // before the string is read or goes out of scope.
    task->wait();
    EXPECT_EQ("_TESSRA_Test_Co", name);
}

// The session points to the core's statistics and scheduler, so the core must let go of it while
// both still exist. The test passes if the destruction completes cleanly.
TEST_F(CoreTest, DestroyingACoreWithAnOpenSessionDropsTheSession) {
    auto core = makeAutoPtr<Core>("Open");
    core->openSession(makeAutoPtr<InternalInterface>(nullptr, nullptr, nullptr, nullptr, ICore::AdditionalInfo(),
                                                     &core->stats(), &core->scheduler()));
    core->stopRender();
    EXPECT_TRUE(core->wasCancelledOrStopped());
    core = nullptr;
}

TEST_F(CoreTest, ErrorWindowConfigurationPassesThrough) {
    ICore::ErrorWindowConfig const initial = mCore.getErrorWindowConfig();
    EXPECT_EQ(1, initial.hasShowOption);
    EXPECT_EQ(1, initial.showOption);
    mCore.setErrorWindowConfig({1, 0});
    EXPECT_EQ(0, mCore.getErrorWindowConfig().showOption);
    // Puts the configuration back, since other tests expect the option to be on.
    mCore.setErrorWindowConfig(initial);
}

TEST_F(CoreTest, LogMessagesGoToStandardErrorUnlessIgnored) {
    LogMessage const warning(LogMessage::Type::Warning, 17, "Low memory", "");
    LogMessage const error(LogMessage::Type::Error, "Broken");

    ::testing::internal::CaptureStderr();
    mCore.showLogMessage(warning);
    mCore.showLogMessage(error);
    // From here message 17 is silent until the reset. Of the four calls the third prints nothing,
    // which leaves the three expected lines.
    ErrorWindow::ignoreMessageId(17);
    mCore.showLogMessage(warning);
    mCore.resetErrorWindowIgnoredMessageIds();
    mCore.showLogMessage(warning);
    EXPECT_EQ("Warning: Low memory\nError: Broken\nWarning: Low memory\n", ::testing::internal::GetCapturedStderr());
}

TEST(NumWorkerThreadsTest, RequestedCountsOnEightProcessors) {
    struct Case {
        std::int32_t requested;
        int expected;
    };
    // Zero asks for all processors, and a negative count leaves that many free: -1 gives 8 - 1 =
    // 7, while -8 gives 0 and is raised to 1. A positive count is capped at the processors, so 256
    // gives 8. The extreme integers must land within 1 to 8 as well.
    Case const cases[] = {
        {0, 8}, {-1, 7}, {-7, 1}, {-8, 1}, {-256, 1}, {3, 3}, {8, 8}, {256, 8}, {INT32_MIN, 1}, {INT32_MAX, 8},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(c.expected, Abstract::Settings::numWorkerThreads(c.requested, 8)) << c.requested;
    }
    // A processor count that could not be read still gives one worker.
    EXPECT_EQ(1, Abstract::Settings::numWorkerThreads(0, -1));
}

} // namespace

/*
 * Runs StandaloneEnvironment through whole renders against recording fakes. The fixture puts a
 * fake core, settings and frame buffer into a Context and hands it to the single environment
 * instance; render() then drives the core on a render thread. The fakes note the calls, and the
 * tests compare their order after render() has returned. Covered are one frame, a further frame
 * requested through renderAgain, and a frame that throws.
 */
#include "standalone/frameBuffers/StandaloneEnvironment.h"

#include "base/common/Exception.h"
#include "renderer/api/ICore.h"
#include "renderer/api/IStats.h"
#include "renderer/api/Settings.h"
#include "standalone/AppSettings.h"
#include "standalone/frameBuffers/NoFbWindow.h"
#include "standalone/parsers/Context.h"
#include "tests/standalone/frameBuffers/FakeFrameBuffer.h"
#include "tests/support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Tessra {
namespace {

// The settings the environment reads: the render stamp and the image and region sizes.
class StampSettings final : public Abstract::Settings {
public:
    // The two render stamp ids are compared as plain integers, the others through SettingId. An id
    // not handled here reads as integer 0, so callers get a valid Property for it.
    Property get(int const id) const override {
        if (id == RENDER_STAMP_SETTING_ID) {
            return Property::makeStr(String("stamp"));
        }
        if (id == RENDER_STAMP_USE_SETTING_ID) {
            return Property::makeBool(true);
        }
        switch (SettingId(id)) {
        // The size matches the fake frame buffer, so settings and buffer agree on 4 x 3.
        case SettingId::ImageWidth:
            return Property::makeInt(Testing::FakeFrameBuffer::WIDTH);
        case SettingId::ImageHeight:
            return Property::makeInt(Testing::FakeFrameBuffer::HEIGHT);
        default:
            return Property::makeInt(0);
        }
    }
    // Writes are dropped; get returns constants whatever was set.
    void set(int, Property const&) override {}
};

class CountingStats final : public IStats {
public:
    RenderPhase getRenderPhase() const override { return RenderPhase(); }
    void setRenderPhase(RenderPhase) override {}
    std::int64_t getRenderPhaseTime(RenderPhase) const override { return 0; }
    std::int64_t getTotalRenderTime() const override { return 0; }
    std::uint64_t getStatistic(Statistic) const override { return 0; }
    // The only call that leaves a trace; a test uses it to count the resets between frames.
    void reset() override { ++resets; }
    std::int64_t getRemainingTime() const override { return 0; }
    FbExrStats exportExrStats() override { return {}; }
    void accumulateExrStats(FbExrStats const&) override {}

    int resets = 0;
};

// A core that records the session calls; its frame runs `frame`, on the thread that calls it.
class RecordingCore final : public ICore {
public:
    // Points into this object, so the statistics are valid only as long as the core.
    IStats* getStats() override { return &stats; }
    IWxVfb* getWxVfb() override { return nullptr; }
    Scheduler* getScheduler() override { return nullptr; }
    IDistributedRender* getDr() override { return nullptr; }
    IScene* createScene() override { return nullptr; }
    void destroyScene(IScene*) override {}
    IFrameBuffer* createFb() override { return nullptr; }
    void destroyFb(IFrameBuffer*) override {}
    SharedPtr<IRenderElement> createRenderElement(RenderElementData const&) override { return {}; }

    void beginSession(IScene*, Abstract::Settings*, IFrameBuffer*, Abstract::Logger*, AdditionalInfo const&) override {
        record("beginSession");
    }
    // The call and the thread are recorded before the hook runs, so a frame that throws still
    // counts as started.
    void renderFrame() override {
        record("renderFrame");
        frameThreads.push_back(std::this_thread::get_id());
        // Calling an empty std::function throws bad_function_call, so a core without a hook skips
        // it.
        if (frame) {
            frame();
        }
    }
    void cancelRender() override { record("cancelRender"); }
    void stopRender() override { record("stopRender"); }
    // Neither this nor the next query ever reports an interruption, so the environment sees frames
    // that were not cancelled or stopped.
    bool wasCancelled() const override { return false; }
    bool wasCancelledOrStopped() const override { return false; }
    void resetCancelStopStatus() override { record("resetCancelStopStatus"); }
    bool isRendering() const override { return false; }
    void endSession() override { record("endSession"); }
    // The two overloads record different texts, so their order can be checked.
    void sanityCheck(IScene*) const override { record("sanityCheck scene"); }
    void sanityCheck(Abstract::Settings*) const override { record("sanityCheck settings"); }
    void setupMtlPreviewScene(MtlSceneConfig const&, IScene*, Abstract::Settings*) const override {}
    void showLogMessage(LogMessage const&) override {}
    void setErrorWindowConfig(ErrorWindowConfig const&) override {}
    ErrorWindowConfig getErrorWindowConfig() const override { return {}; }
    void resetErrorWindowIgnoredMessageIds() override {}

    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> const lock(mMutex);
        return mCalls;
    }

    std::function<void()> frame;
    // Written without a lock on the thread that renders; the tests read it after render() has
    // returned.
    std::vector<std::thread::id> frameThreads;
    CountingStats stats;

private:
    // Const because the sanityCheck overloads are const and record too; this is why the mutex and
    // the list are mutable.
    void record(std::string const& call) const {
        std::lock_guard<std::mutex> const lock(mMutex);
        mCalls.push_back(call);
    }

    mutable std::mutex mMutex;
    mutable std::vector<std::string> mCalls;
};

// Keeps its calls without a lock, so read them after render() has returned.
class RecordingWindow final : public Abstract::FbWindow {
public:
    void refresh() override { calls.push_back("refresh"); }
    void renderFinished() override { calls.push_back("renderFinished"); }
    void renderStarted() override { calls.push_back("renderStarted"); }

    std::vector<std::string> calls;
};

class StandaloneEnvironmentTest : public ::testing::Test {
protected:
    // getInstance creates the environment on first use, so each test starts with its own instance,
    // linked to this fixture's context. A new instance made later in a test has no such link until
    // it is set.
    StandaloneEnvironmentTest() {
        mContext.core = &core;
        mContext.settings = &mSettings;
        mContext.frameBuffer = &frameBuffer;
        environment()->context = &mContext;
    }
    // The destructor body runs before the members are destroyed, so the environment goes while the
    // context, core and frame buffer it points to still exist.
    ~StandaloneEnvironmentTest() override { StandaloneEnvironment::destroyInstance(); }

    static StandaloneEnvironment* environment() { return StandaloneEnvironment::getInstance(); }

    RecordingCore core;
    Testing::FakeFrameBuffer frameBuffer;

private:
    StampSettings mSettings;
    Context mContext;
};

using Calls = std::vector<std::string>;

TEST_F(StandaloneEnvironmentTest, OneInstanceUntilDestroyed) {
    StandaloneEnvironment* const first = StandaloneEnvironment::getInstance();
    EXPECT_EQ(StandaloneEnvironment::getInstance(), first);
    StandaloneEnvironment::destroyInstance();
    // The addresses are not compared, because a new instance may be placed where the old one was.
    // The fixture destroys this second instance.
    EXPECT_NE(StandaloneEnvironment::getInstance(), nullptr);
}

TEST_F(StandaloneEnvironmentTest, SilentRunRendersOneFrameOnTheRenderThread) {
    RecordingWindow window;
    environment()->render(&window, true);

    // Both sanity checks come before the session opens, and endSession is already recorded when
    // render() returns.
    EXPECT_EQ(core.calls(), (Calls{"sanityCheck scene", "sanityCheck settings", "beginSession", "renderFrame", "endSession"}));
    ASSERT_EQ(core.frameThreads.size(), 1u);
    // The frame must run on a thread other than the caller's.
    EXPECT_NE(core.frameThreads[0], std::this_thread::get_id());
    // In a silent run the window hears of the start alone: no refresh and no renderFinished.
    EXPECT_EQ(window.calls, Calls{"renderStarted"});
    EXPECT_EQ(frameBuffer.calls(), Calls{"updateRenderStamp stamp shown"});
    EXPECT_TRUE(environment()->frameCompleted);
}

TEST_F(StandaloneEnvironmentTest, AnotherFrameAskedForFollowsInTheSameSession) {
    int frames = 0;
    // Only the first frame asks for another; an unconditional request would keep the loop going.
    // The hook refers to locals of this test, which is sound because render() returns after the
    // last frame.
    core.frame = [&] {
        if (++frames == 1) {
            environment()->renderAgain = true;
        }
    };
    NoFbWindow window;
    environment()->render(&window, true);

    // The second frame reuses the session: the checks and beginSession happen once, and the cancel
    // and stop status is reset between the frames.
    EXPECT_EQ(core.calls(), (Calls{"sanityCheck scene", "sanityCheck settings", "beginSession", "renderFrame",
                                   "resetCancelStopStatus", "renderFrame", "endSession"}));
    // Two frames give one reset, as it belongs to the step between them.
    EXPECT_EQ(core.stats.resets, 1);
    // Each frame ends with a stamp update. In between, the buffer is set up again, here with no
    // elements, and cleared without keeping colours.
    EXPECT_EQ(frameBuffer.calls(),
              (Calls{"updateRenderStamp stamp shown", "initFb 0", "clearFb", "updateRenderStamp stamp shown"}));
    // The request is used up when it is served, so it does not carry over into a later run.
    EXPECT_FALSE(environment()->renderAgain);
}

TEST_F(StandaloneEnvironmentTest, FailedFrameEndsTheSessionAndReachesTheCaller) {
    core.frame = [] { throw Exception("The frame failed"); };
    NoFbWindow window;
    // The exception is thrown on the render thread, yet render() raises it again with the same
    // message on the calling thread.
    EXPECT_EQ(Testing::messageOf([&] { environment()->render(&window, true); }), "The frame failed");
    EXPECT_EQ(core.calls(), (Calls{"sanityCheck scene", "sanityCheck settings", "beginSession", "renderFrame", "endSession"}));
    // The stamp is updated after a frame succeeds, so a failed one leaves the frame buffer without
    // calls.
    EXPECT_TRUE(frameBuffer.calls().empty());

    // The render thread serves the next run.
    core.frame = nullptr;
    environment()->render(&window, true);
    EXPECT_EQ(core.calls().back(), "endSession");
    // One entry is from the frame that threw, recorded before its hook ran, and one from this run.
    EXPECT_EQ(core.frameThreads.size(), 2u);
}

} // namespace
} // namespace Tessra

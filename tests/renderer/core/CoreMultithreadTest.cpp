#include "renderer/core/Core.h"

#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/scene/Scene.h"
#include "tests/support/MapSettings.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/SessionLibraries.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Tessra {
namespace {

auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new Testing::SessionLibraries);

// The core's run-state commands come from other threads than the host's (a window's cancel
// button, a slave's link poll) while the host opens and closes sessions: a core with an empty
// scene whose sessions are opened and closed without a frame.
class CoreMultithreadTest : public ::testing::Test {
protected:
    ~CoreMultithreadTest() override {
        if (core.session()) {
            core.endSession();
        }
        core.destroyFb(frameBuffer);
        core.destroyScene(&scene);
    }

    void begin() {
        frameBuffer->initFb(&settings, Stack<SharedPtr<IRenderElement>>());
        core.beginSession(&scene, &settings, frameBuffer, &logger, ICore::AdditionalInfo());
    }

    Core core{"Commands"};
    Scene& scene = *dynamic_cast<Scene*>(core.createScene());
    FrameBuffer* frameBuffer = dynamic_cast<FrameBuffer*>(core.createFb());
    Testing::MapSettings settings;
    Testing::RecordingLogger logger;
};

// Each command reaches the open session or none, never one that is being opened or deleted
// (ThreadSanitizer and AddressSanitizer see the difference).
TEST_F(CoreMultithreadTest, CommandsFromAnotherThreadMeetSessionsThatOpenAndClose) {
    constexpr int SESSIONS = 40;
    std::atomic<bool> done{false};
    std::thread commander([&] {
        while (!done.load()) {
            core.stopRender();
            core.wasCancelledOrStopped();
            core.cancelRender();
            core.wasCancelled();
            core.resetCancelStopStatus();
        }
    });
    for (int n = 0; n < SESSIONS; ++n) {
        begin();
        core.endSession();
    }
    done.store(true);
    commander.join();
    EXPECT_FALSE(core.wasCancelledOrStopped()) << "no session, no stop";
}

// A stop that another thread sends while the host cancels leaves the cancel: a cancel discards the
// frame, a stop keeps it.
TEST_F(CoreMultithreadTest, AStopFromAnotherThreadNeverWeakensACancel) {
    constexpr int ROUNDS = 200000;
    begin();
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        while (!done.load()) {
            core.stopRender();
        }
    });
    int weakened = 0;
    for (int n = 0; n < ROUNDS; ++n) {
        core.resetCancelStopStatus();
        core.cancelRender();
        weakened += core.wasCancelled() ? 0 : 1;
    }
    done.store(true);
    stopper.join();
    EXPECT_EQ(weakened, 0);
}

} // namespace
} // namespace Tessra

#include "renderer/core/Core.h"
#include "renderer/distributed/DistributedRender.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "tests/renderer/distributed/FakeSlave.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/frame.h>

namespace Tessra::Testing {
namespace {

auto* const gNetwork = ::testing::AddGlobalTestEnvironment(new PrivateLoopbackNetwork);
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

wxFrame* cancelFrame() {
    for (wxWindow* const window : wxTopLevelWindows) {
        auto* const frame = dynamic_cast<wxFrame*>(window);
        if (frame && frame->GetTitle() == "Tessra Distributed Rendering" && frame->IsShown()) {
            return frame;
        }
    }
    return nullptr;
}

wxButton* buttonOf(wxWindow* const parent) {
    for (wxWindow* const child : parent->GetChildren()) {
        if (auto* const button = dynamic_cast<wxButton*>(child)) {
            return button;
        }
    }
    return nullptr;
}

// A slave that keeps sending results after "EndRender" never goes idle: only "Cancel" ends the
// collection of its last results.
TEST(CancelWindowTest, CancelStopsTheCollectionOfTheLastResults) {
    REQUIRE_WINDOWS();
    failOnToolkitAsserts();
    wxGUIEventLoop loop;
    wxEventLoopActivator const activate(&loop);

    TemporaryFolder const folder("tessra-dr-cancel");
    std::ofstream(folder.path() / "scene.scn") << "scene";
    FakeSlave slave(30);
    Core core("Master");
    FrameBuffer* const frameBuffer = dynamic_cast<FrameBuffer*>(core.createFb());
    core.stats().setRenderPhase(RenderPhase::RENDERING);
    IDistributedRender::BroadcastSettings frame;
    frame.frameBuffer = frameBuffer;
    frame.sceneFile = folder.filePath("scene.scn").text();
    frame.addresses = Array<String>{String("127.0.46.30")};
    DistributedRender& render = core.distributedRender();
    render.connectToSlaves(frame);
    ASSERT_TRUE(slave.accept());
    slave.readMessage();
    slave.sendMessage("<TessraDrRemote><HandshakeResponse>ok</HandshakeResponse></TessraDrRemote>");
    slave.readBlob();

    // Results keep the collection going (messages do not). What they hold does not matter here:
    // the master's frame buffer has no image to merge them into, and with no logger the refusals
    // are not kept.
    std::string const result = "a result";
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        while (sending) {
            slave.sendDump(result);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    std::atomic<bool> ended{false};
    std::thread ending([&] {
        render.terminateSlaves(true);
        ended = true;
    });

    ASSERT_TRUE(yieldUntil([] { return cancelFrame() != nullptr; }, 10000));
    wxFrame* const window = cancelFrame();
    wxButton* const cancel = buttonOf(window);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->GetLabel(), "Cancel");
    // Well past the 4-second idle limit the slave is still collected from.
    yieldFor(5000);
    EXPECT_FALSE(ended);

    wxCommandEvent press(wxEVT_BUTTON, cancel->GetId());
    press.SetEventObject(cancel);
    cancel->GetEventHandler()->ProcessEvent(press);
    EXPECT_TRUE(yieldUntil([&] { return ended.load() && cancelFrame() == nullptr; }, 10000));
    sending = false;
    sender.join();
    ending.join();
    core.destroyFb(frameBuffer);
}

} // namespace
} // namespace Tessra::Testing

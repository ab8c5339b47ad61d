/*
 * Runs DistributedRender inside one process with no slave to talk to, so the checks cover state
 * and refusals, not network traffic. The frame test takes the renderer of a Core, which also makes
 * its frame buffer, and follows it from connectToSlaves through terminateSlaves into a second
 * frame. The other tests build a renderer with a null core or call static functions.
 */
#include "renderer/distributed/DistributedRender.h"

#include "base/common/Exception.h"
#include "renderer/core/Core.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace Tessra {
namespace {

// GoogleTest takes ownership of both environments. It sets them up in order of registration, the
// network before the library, and tears them down in reverse.
auto* const gNetwork = ::testing::AddGlobalTestEnvironment(new Testing::PrivateLoopbackNetwork);
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

TEST(DistributedRenderTest, DumpCounterIsOneRoundOfTheLookup2MixModuloTenThousand) {
    struct Case {
        std::uint32_t time;
        std::uint32_t clock;
        int expected;
    };
    // Worked out independently from the mix's definition.
    Case const cases[] = {
        {0u, 0u, 4399},
        {1u, 0u, 944},
        {1765000000u, 12345u, 5477},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 4353},
    };
    // Time and clock are passed in, so the results are fixed. The last row sets all 64 input bits,
    // which covers unsigned 32-bit wrap-around.
    for (Case const& c : cases) {
        EXPECT_EQ(DistributedRender::initialDumpCounter(c.time, c.clock), c.expected) << c.time << ", " << c.clock;
    }
    DistributedRender const render(nullptr);
    // A constructed object promises no particular value, only the range 0 to 9999 that modulo
    // 10000 leaves.
    EXPECT_GE(render.dumpCounter(), 0);
    EXPECT_LE(render.dumpCounter(), 9999);
}

TEST(DistributedRenderTest, ConnectionQueriesWithoutHandlers) {
    DistributedRender const render(nullptr);
    EXPECT_EQ(render.numConnections(), 0);
    // With no connections even index 0 is out of range. The outputs start as true, 7 and "stale"
    // to show that the query overwrites all three.
    for (int const index : {-1, 0, 3}) {
        bool active = true;
        long long ticks = 7;
        String address("stale");
        render.connectionInfo(index, active, ticks, address);
        EXPECT_FALSE(active) << index;
        EXPECT_EQ(ticks, -1) << index;
        EXPECT_TRUE(address.isEmpty()) << index;
    }
}

TEST(DistributedRenderTest, AFrameWithoutSlavesRunsFromConnectToTerminate) {
    Core core("Master");
    FrameBuffer* const frameBuffer = dynamic_cast<FrameBuffer*>(core.createFb());
    Testing::TemporaryFolder const temporary("tessra-dr-save");
    // The test creates neither "a" nor "b", so the directory check below shows that
    // connectToSlaves makes the whole path.
    std::filesystem::path const folder = temporary.path() / "a" / "b";

    DistributedRender& render = core.distributedRender();
    EXPECT_EQ(render.core(), &core);
    EXPECT_FALSE(render.isMasterActive());

    IDistributedRender::BroadcastSettings settings;
    settings.frameBuffer = frameBuffer;
    settings.sceneFile = "scene.scn";
    settings.saveFolder = String::fromUtf8(folder.string().c_str());
    render.connectToSlaves(settings);
    EXPECT_TRUE(render.isMasterActive());
    EXPECT_FALSE(render.isEndOfFrame());
    EXPECT_FALSE(render.isCollectingStopped());
    EXPECT_EQ(render.frameBuffer(), frameBuffer);
    EXPECT_EQ(render.settings().sceneFile, String("scene.scn"));
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    // The second pass ends a frame that has already ended: terminateSlaves may be repeated and
    // leaves the same state with either wait value.
    for (bool const wait : {true, false}) {
        render.terminateSlaves(wait);
        EXPECT_FALSE(render.isMasterActive());
        EXPECT_TRUE(render.isEndOfFrame());
        EXPECT_TRUE(render.isCollectingStopped());
        EXPECT_EQ(render.numConnections(), 0);
    }

    // The next frame starts afresh; a frame buffer of no core gives no merge target.
    render.connectToSlaves(IDistributedRender::BroadcastSettings{});
    EXPECT_TRUE(render.isMasterActive());
    EXPECT_FALSE(render.isEndOfFrame());
    EXPECT_EQ(render.frameBuffer(), nullptr);

    // The second frame is still active here, but it was started without a frame buffer and so does
    // not refer to this one.
    core.destroyFb(frameBuffer);
}

TEST(DistributedRenderTest, ASearchNeedsAFrameBufferAndAValidNetwork) {
    DistributedRender render(nullptr);
    IDistributedRender::BroadcastSettings discovery;
    discovery.startDiscovery = true;
    // Without a frame buffer of a core no search starts.
    EXPECT_NE(Testing::messageOf([&] { render.connectToSlaves(discovery); }).find("frame buffer"), std::string::npos);
    // The refusal must come before the master becomes active, or a failed start would look like a
    // running frame.
    EXPECT_FALSE(render.isMasterActive());

    // In order: no prefix length, one above 32, one that leaves only two addresses, three octets,
    // no number, an empty length. Each message must quote the rejected text.
    for (char const* const bad : {"10.0.0.0", "10.0.0.0/33", "10.0.0.0/31", "10.0.0/8", "x/8", "10.0.0.0/"}) {
        EXPECT_NE(Testing::messageOf([&] { render.setDiscoveryNetwork(String(bad)); }).find(bad), std::string::npos)
            << bad;
    }
    render.setDiscoveryNetwork(String("127.0.0.0/8"));
}

TEST(DistributedRenderTest, SlaveSideAnswersAsWithoutALocalLink) {
    DistributedRender render(nullptr);
    EXPECT_FALSE(DistributedRender::hasLocalLink());
    EXPECT_EQ(render.getConnectionStatus(), IDistributedRender::NO_LINK);
    EXPECT_FALSE(render.sendMessage(String("hello master")));
    render.sendResults(nullptr, nullptr, true);
    render.terminateLoopback();
    // Ending the loopback moves the status away from NO_LINK although no link was ever open; the
    // failed open below brings it back.
    EXPECT_EQ(render.getConnectionStatus(), 222);
    // No server listens there: the open fails and leaves no link.
    DistributedRender::setSlaveServerAddress(String("127.0.46.250"));
    EXPECT_FALSE(render.tryOpenSlaveSocket());
    EXPECT_FALSE(DistributedRender::hasLocalLink());
    EXPECT_EQ(render.getConnectionStatus(), IDistributedRender::NO_LINK);
}

} // namespace
} // namespace Tessra

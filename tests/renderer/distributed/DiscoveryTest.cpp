#include "renderer/core/Core.h"
#include "renderer/distributed/DistributedRender.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "tests/renderer/distributed/FakeSlave.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Tessra::Testing {
namespace {

auto* const gNetwork = ::testing::AddGlobalTestEnvironment(new PrivateLoopbackNetwork);
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

using Clock = std::chrono::steady_clock;

// The loopback network of these tests: requests go to 127.0.46.255 from 127.0.46.1.
char const* const NETWORK = "127.0.46.0/24";
char const* const OK_REPLY = "<TessraDrDiscovery><Reply>ok</Reply></TessraDrDiscovery>";
// A frame's discovery loop searches first this long after the frame starts, then as long after
// each search.
constexpr auto FIRST_SEARCH_AFTER = std::chrono::seconds(5);

int udpSocket(char const* const address, int const port, bool const reuse) {
    int const descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int const yes = 1;
    if (reuse) {
        ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    }
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(std::uint16_t(port));
    ::inet_pton(AF_INET, address, &local.sin_addr);
    EXPECT_EQ(::bind(descriptor, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0) << address;
    return descriptor;
}

// The slave servers of the network as the search sees them: one listener on the broadcast
// address that answers every request it hears with the scripted replies, each sent from its own
// address.
class FakeSlaveServers {
public:
    struct Reply {
        std::string from;
        std::string text;
    };

    // The first `unanswered` requests are heard but not answered.
    explicit FakeSlaveServers(std::vector<Reply> replies, int const unanswered = 0)
        : mReplies(std::move(replies)), mUnanswered(unanswered) {
        mListener = udpSocket("127.0.46.255", 19666, true);
        mThread = std::thread([this] { serve(); });
    }
    ~FakeSlaveServers() {
        mStop = true;
        mThread.join();
        ::close(mListener);
    }

    int requests() const { return mRequests.load(); }
    std::string lastRequest() const {
        std::lock_guard<std::mutex> const lock(mMutex);
        return mLastRequest;
    }
    // When the first request came; the epoch while none has.
    Clock::time_point firstRequestAt() const {
        std::lock_guard<std::mutex> const lock(mMutex);
        return mFirstRequestAt;
    }

private:
    void serve() {
        while (!mStop) {
            pollfd waiting = {mListener, POLLIN, 0};
            if (::poll(&waiting, 1, 50) != 1) {
                continue;
            }
            char buffer[512] = {};
            sockaddr_in master = {};
            socklen_t length = sizeof(master);
            ssize_t const got = ::recvfrom(mListener, buffer, sizeof(buffer) - 1, 0,
                                           reinterpret_cast<sockaddr*>(&master), &length);
            if (got <= 0) {
                continue;
            }
            {
                std::lock_guard<std::mutex> const lock(mMutex);
                mLastRequest.assign(buffer, std::size_t(got));
                if (mRequests.load() == 0) {
                    mFirstRequestAt = Clock::now();
                }
            }
            if (++mRequests <= mUnanswered) {
                continue;
            }
            for (Reply const& reply : mReplies) {
                int const sender = udpSocket(reply.from.c_str(), 0, false);
                ::sendto(sender, reply.text.c_str(), reply.text.size() + 1, 0, reinterpret_cast<sockaddr*>(&master),
                         sizeof(master));
                ::close(sender);
            }
        }
    }

    std::vector<Reply> mReplies;
    int const mUnanswered;
    Clock::time_point mFirstRequestAt;
    int mListener = -1;
    std::atomic<bool> mStop{false};
    std::atomic<int> mRequests{0};
    mutable std::mutex mMutex;
    std::string mLastRequest;
    std::thread mThread;
};

std::vector<std::string> addresses(Stack<IDistributedRender::SlaveInfo> const& found) {
    std::vector<std::string> result;
    for (IDistributedRender::SlaveInfo const& slave : found) {
        result.push_back(slave.address.asciiStr());
    }
    return result;
}

TEST(DiscoveryTest, ASearchWithoutAnswersEndsEmptyAfterItsWindow) {
    DistributedRender render(nullptr);
    render.setDiscoveryNetwork(NETWORK);
    Stack<IDistributedRender::SlaveInfo> found;
    found.push(IDistributedRender::SlaveInfo{"stale", "stale"});
    Clock::time_point const start = Clock::now();
    render.searchLan(found, "host 1");
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1900));
    EXPECT_EQ(found.size(), 0);
}

TEST(DiscoveryTest, ValidRepliesFromInsideTheNetworkAreListedOnceInAddressOrder) {
    FakeSlaveServers const servers({
        {"127.0.46.9", OK_REPLY},
        {"127.0.46.10", "<TESSRADRDISCOVERY><REPLY>ok</REPLY></TESSRADRDISCOVERY>"},
        {"127.0.46.10", OK_REPLY},
        {"127.0.46.11", "<TessraDrDiscovery><Reply>OK</Reply></TessraDrDiscovery>"},
        {"127.0.46.12", "<TessraDrDiscovery><Reply>ok</Reply></TessraDrDiscovery><Extra/>"},
        {"127.0.47.9", OK_REPLY},
    });
    DistributedRender render(nullptr);
    render.setDiscoveryNetwork(NETWORK);
    Stack<IDistributedRender::SlaveInfo> found;
    render.searchLan(found, "host <1>");
    EXPECT_EQ(addresses(found), (std::vector<std::string>{"127.0.46.10", "127.0.46.9"}));
    // One message frame: the text and its zero byte.
    EXPECT_EQ(servers.lastRequest(),
              std::string("<TessraDrDiscovery><Request>host &lt;1&gt;</Request></TessraDrDiscovery>") + '\0');
}

TEST(DiscoveryTest, TheLoopConnectsAnsweringSlavesAndReplacesEndedLinks) {
    FakeSlaveServers const servers(std::vector<FakeSlaveServers::Reply>{{"127.0.46.20", OK_REPLY}});
    FakeSlave slave(20);
    Core core("Master");
    FrameBuffer* const frameBuffer = dynamic_cast<FrameBuffer*>(core.createFb());
    DistributedRender& render = core.distributedRender();
    render.setDiscoveryNetwork(NETWORK);
    IDistributedRender::BroadcastSettings frame;
    frame.frameBuffer = frameBuffer;
    frame.startDiscovery = true;
    frame.extraData.hostVersion = "host 2";
    Clock::time_point const start = Clock::now();
    render.connectToSlaves(frame);

    // The first search comes 5 s after the start, nothing before, and the slave it finds is linked.
    while (servers.requests() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(slave.accept());
    EXPECT_GE(servers.firstRequestAt() - start, FIRST_SEARCH_AFTER);
    EXPECT_EQ(servers.lastRequest(), std::string("<TessraDrDiscovery><Request>host 2</Request></TessraDrDiscovery>") + '\0');
    EXPECT_EQ(render.numConnections(), 1);
    // The slave refuses the handshake: the link ends, and the next search connects it again.
    slave.sendMessage("<TessraDrRemote><HandshakeResponse>no</HandshakeResponse></TessraDrRemote>");
    ASSERT_TRUE(slave.accept());
    EXPECT_EQ(render.numConnections(), 2);
    render.terminateSlaves(false);
    EXPECT_EQ(render.numConnections(), 0);
    core.destroyFb(frameBuffer);
}

TEST(DiscoveryTest, ASlaveThatFirstAnswersDuringTheFrameJoinsAtTheNextSearch) {
    // The slave server starts during the frame: it hears the first search (at 5 s) but does not
    // answer it.
    FakeSlaveServers const servers(std::vector<FakeSlaveServers::Reply>{{"127.0.46.21", OK_REPLY}}, 1);
    FakeSlave slave(21);
    Core core("Master");
    FrameBuffer* const frameBuffer = dynamic_cast<FrameBuffer*>(core.createFb());
    DistributedRender& render = core.distributedRender();
    render.setDiscoveryNetwork(NETWORK);
    IDistributedRender::BroadcastSettings frame;
    frame.frameBuffer = frameBuffer;
    frame.startDiscovery = true;
    render.connectToSlaves(frame);

    // Once the first search is heard, the next comes 5 s later.
    while (servers.requests() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(render.numConnections(), 0);
    // The next search, 5 s after the first, finds it.
    ASSERT_TRUE(slave.accept());
    EXPECT_EQ(render.numConnections(), 1);
    render.terminateSlaves(false);
    core.destroyFb(frameBuffer);
}

// A slave that answers every search but takes no link (its master port is closed) gets a new link
// at each search; the frame names it and its cause once, and counts it as one slave.
TEST(DiscoveryTest, ASlaveWhoseLinksAllFailIsNamedOnce) {
    FakeSlaveServers const servers(std::vector<FakeSlaveServers::Reply>{{"127.0.46.22", OK_REPLY}});
    Core core("Master");
    FrameBuffer* const frameBuffer = dynamic_cast<FrameBuffer*>(core.createFb());
    DistributedRender& render = core.distributedRender();
    render.setDiscoveryNetwork(NETWORK);
    RecordingLogger logger;
    IDistributedRender::BroadcastSettings frame;
    frame.frameBuffer = frameBuffer;
    frame.startDiscovery = true;
    frame.logger = &logger;
    render.connectToSlaves(frame);

    // The searches at 5 s and 10 s each start a link that fails.
    for (int i = 0; i < 600 && render.numConnections() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(render.numConnections(), 2);
    render.terminateSlaves(true);
    std::vector<std::string> const logged = logger.lines();
    auto const count = [&logged](std::string const& start) {
        return std::count_if(logged.begin(), logged.end(),
                             [&start](std::string const& line) { return line.rfind(start, 0) == 0; });
    };
    EXPECT_EQ(count("DR slave 127.0.46.22: no connection to TCP port 19668"), 1) << ::testing::PrintToString(logged);
    EXPECT_EQ(count("DR slave 127.0.46.22 at the end of the frame: 0 dumps merged"), 1);
    EXPECT_EQ(count("DR: none of the 1 slaves contributed to this frame"), 1) << ::testing::PrintToString(logged);
    core.destroyFb(frameBuffer);
}

} // namespace
} // namespace Tessra::Testing

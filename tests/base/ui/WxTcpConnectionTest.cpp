#include "base/ui/WxTcpConnection.h"

#include "tests/base/ui/LoopbackPeer.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <poll.h>
#include <string>
#include <thread>

static auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Tessra::Testing::StartedLibrary);

namespace Tessra {
namespace {

using Testing::countBytes;
using Testing::LoopbackPeer;

constexpr int TIMEOUT_SECONDS = 5;

// The connection of the library's start-up, connected to the peer.
AutoPtr<TcpConnection> connectTo(LoopbackPeer& peer) {
    AutoPtr<TcpConnection> connection = makeTcpConnection();
    EXPECT_TRUE(connection->setTarget(String("127.0.0.1"), peer.port));
    EXPECT_TRUE(connection->connect(TIMEOUT_SECONDS));
    EXPECT_TRUE(peer.accept());
    return connection;
}

TEST(WxTcpConnectionTest, ARefusedConnectLeavesAnUnusableConnection) {
    int port = 0;
    {
        LoopbackPeer const closed;
        port = closed.port;
    }
    AutoPtr<TcpConnection> const connection = makeTcpConnection();
    EXPECT_EQ(connection->descriptor(), -1);
    ASSERT_TRUE(connection->setTarget(String("127.0.0.1"), port));
    EXPECT_FALSE(connection->connect(TIMEOUT_SECONDS));
    EXPECT_FALSE(connection->usable());
    String text("kept");
    EXPECT_EQ(connection->readString(text, TIMEOUT_SECONDS), FramedLink::FAILED);
    EXPECT_EQ(std::string(text.asciiStr()), "kept");
    EXPECT_EQ(connection->writeBytes("x", 1, TIMEOUT_SECONDS), FramedLink::FAILED);
}

// The blocking form moves its bytes through the system's calls: the frames on the wire are the
// same as those of the toolkit's own waits.
TEST(WxTcpConnectionTest, ReadsAndWritesTheFramesOfDistributedRendering) {
    LoopbackPeer peer;
    AutoPtr<TcpConnection> const connection = connectTo(peer);
    ASSERT_TRUE(connection->usable());
    EXPECT_GE(connection->descriptor(), 0);

    peer.send(std::string("ok\0", 3) + countBytes(5) + "hello" + std::string("\xe9\0", 2));
    String text;
    EXPECT_EQ(connection->readString(text, TIMEOUT_SECONDS), FramedLink::OK);
    EXPECT_EQ(std::string(text.asciiStr()), "ok");
    Stack<unsigned char> bytes;
    ASSERT_EQ(connection->readBlob(bytes, TIMEOUT_SECONDS), FramedLink::OK);
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(bytes.data()), std::size_t(bytes.size())), "hello");
    EXPECT_EQ(connection->readString(text, TIMEOUT_SECONDS), FramedLink::OK);
    ASSERT_EQ(text.length(), 1);
    EXPECT_EQ(text[0], 0xE9);
    // An announced count above the caller's bound is refused before anything is read or allocated.
    peer.send(countBytes(11));
    EXPECT_EQ(connection->readBlob(bytes, TIMEOUT_SECONDS, 10), FramedLink::FAILED);

    Testing::TemporaryFolder const folder("tessraWxTcpConnectionTest");
    std::string const content(FramedLink::FILE_CHUNK_BYTES + 3, 'f');
    std::ofstream(folder.path() / "scene.bin", std::ios::binary) << content;
    std::string received;
    std::thread reader([&] { received = peer.receiveAll(); });
    EXPECT_EQ(connection->writeBytes("<m/>\0", 5, TIMEOUT_SECONDS), FramedLink::OK);
    EXPECT_EQ(connection->writeFile(folder.filePath("scene.bin"), TIMEOUT_SECONDS), FramedLink::OK);
    connection->close();
    reader.join();
    EXPECT_EQ(received, std::string("<m/>\0", 5) + countBytes(content.size()) + content);
    EXPECT_FALSE(connection->usable());
}

TEST(WxTcpConnectionTest, AQuietPeerTimesOutAndAGonePeerEndsTheLink) {
    LoopbackPeer peer;
    AutoPtr<TcpConnection> const connection = connectTo(peer);

    // Nothing arrives: the read ends at its time-out, the link stays.
    String text;
    EXPECT_EQ(connection->readString(text, 1), FramedLink::FAILED);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_TRUE(connection->usable());
    // A frame waiting to be read is no end of the link.
    peer.send(std::string("ok\0", 3));
    EXPECT_FALSE(connection->peerGone());
    EXPECT_EQ(connection->readString(text, TIMEOUT_SECONDS), FramedLink::OK);

    // The end is seen without a read; the read that finds it closes the connection.
    peer.closePeer();
    pollfd arrival = {connection->descriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&arrival, 1, LoopbackPeer::WAIT_MS), 1);
    EXPECT_TRUE(connection->peerGone());
    EXPECT_TRUE(connection->usable());
    EXPECT_EQ(connection->readString(text, TIMEOUT_SECONDS), FramedLink::FAILED);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(connection->usable());
}

} // namespace
} // namespace Tessra

/*
 * Tests the framing of strings, blobs and files over a real loopback connection. The toolkit's
 * client socket is the side under test, and the plain peer socket sends hand-made bytes or
 * collects what was written. Strings end at a zero byte, while blobs and files open with an 8-byte
 * count. Besides whole frames, the tests cover frames that are cut short, too slow or too large,
 * and sockets already closed.
 */
#include "base/ui/WxSocket.h"

#include "tests/base/ui/LoopbackPeer.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <wx/socket.h>

static auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Tessra::Testing::StartedLibrary);

namespace Tessra {
namespace {

using Testing::countBytes;

constexpr int TIMEOUT_SECONDS = 5;

// A toolkit client socket connected over loopback to a plain socket, the peer that the test
// drives byte by byte.
class SocketPair : public Testing::LoopbackPeer {
public:
    SocketPair() {
        wxIPV4address target;
        target.Hostname("127.0.0.1");
        target.Service(port);
        client = new wxSocketClient();
        client->SetTimeout(TIMEOUT_SECONDS);
        // Connect can finish before the peer accepts, because the system completes the handshake
        // for a listening socket. If it fails, accept is skipped and its long wait with it.
        connected = client->Connect(target, true) && accept();
    }
    ~SocketPair() {
        // closePeer resets the descriptor to -1, so the base destructor's own call finds nothing
        // left to close. Toolkit sockets are released with Destroy, not delete.
        closePeer();
        client->Destroy();
    }

    wxSocketClient* client;
    bool connected = false;
};

TEST(WxSocketTest, ReadsStringsUpToTheirZeroByte) {
    SocketPair pair;
    ASSERT_TRUE(pair.connected);
    WxSocket socket(pair.client);
    EXPECT_EQ(pair.client->GetFlags(), wxSOCKET_WAITALL);

    // The explicit 6 keeps the zero bytes inside the string: o, k, 0, E9, x, 0. Without it the
    // text would end after "ok".
    pair.send(std::string("ok\0\xe9x\0", 6));
    String text;
    EXPECT_EQ(WxSocket::readString(pair.client, text, TIMEOUT_SECONDS), WxSocket::OK);
    EXPECT_EQ(std::string(text.asciiStr()), "ok");
    // The next frame starts right after the zero byte; each byte is one code unit.
    EXPECT_EQ(WxSocket::readString(pair.client, text, TIMEOUT_SECONDS), WxSocket::OK);
    ASSERT_EQ(text.length(), 2);
    EXPECT_EQ(text[0], 0xE9);

    // A frame cut short keeps what came.
    pair.send("ab");
    pair.closePeer();
    EXPECT_EQ(WxSocket::readString(pair.client, text, TIMEOUT_SECONDS), WxSocket::FAILED);
    EXPECT_EQ(std::string(text.asciiStr()), "ab");
}

TEST(WxSocketTest, AFrameMustArriveWholeWithinItsTimeOut) {
    SocketPair pair;
    ASSERT_TRUE(pair.connected);
    // A peer trickling one byte every 300 ms would keep a per-byte wait of 1 s going forever.
    std::atomic<bool> done{false};
    std::thread trickle([&pair, &done] {
        for (int i = 0; i < 20 && !done; ++i) {
            if (::write(pair.peer, "x", 1) != 1) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    String text;
    // The peer would go on for about 6 s (20 bytes, 300 ms apart), but the limit of 1 s covers the
    // whole frame, so only a few bytes arrive.
    EXPECT_EQ(WxSocket::readString(pair.client, text, 1), WxSocket::FAILED);
    EXPECT_LT(text.length(), 20);
    done = true;
    // The thread uses `pair` and `done` by reference and must end before either goes out of scope.
    trickle.join();
}

TEST(WxSocketTest, ReadsBlobsAndRefusesOversizedCountsBeforeAllocating) {
    SocketPair pair;
    ASSERT_TRUE(pair.connected);
    WxSocket socket(pair.client);

    Stack<unsigned char> bytes;
    pair.send(countBytes(5) + "hello");
    ASSERT_EQ(socket.readBlob(bytes, TIMEOUT_SECONDS), WxSocket::OK);
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(bytes.data()), std::size_t(bytes.size())), "hello");

    pair.send(countBytes(0));
    EXPECT_EQ(socket.readBlob(bytes, TIMEOUT_SECONDS), WxSocket::OK);
    EXPECT_EQ(bytes.size(), 0);

    int const capacity = bytes.capacity();
    // The first count is one more than the largest 32-bit int, the second has all 64 bits set and
    // would be -1 if taken as signed. No content follows either count, so the next one sent begins
    // a new frame. The unchanged capacity shows that the buffer was not grown.
    for (std::uint64_t const tooLong : {std::uint64_t(1) << 31, ~std::uint64_t(0)}) {
        pair.send(countBytes(tooLong));
        EXPECT_EQ(socket.readBlob(bytes, TIMEOUT_SECONDS), WxSocket::FAILED);
        EXPECT_EQ(bytes.capacity(), capacity);
    }

    // The caller's own bound is refused the same way.
    pair.send(countBytes(11));
    EXPECT_EQ(socket.readBlob(bytes, TIMEOUT_SECONDS, 10), WxSocket::FAILED);
    EXPECT_EQ(bytes.capacity(), capacity);

    // Fewer bytes than announced.
    pair.send(countBytes(10) + "short");
    pair.closePeer();
    EXPECT_EQ(socket.readBlob(bytes, TIMEOUT_SECONDS), WxSocket::FAILED);
}

TEST(WxSocketTest, WritesAFileAsCountAndBytes) {
    Testing::TemporaryFolder const folder("tessraWxSocketTest");
    // Three chunks: two full ones and a partial one.
    std::string content(2 * WxSocket::FILE_CHUNK_BYTES + 100, '\0');
    for (std::size_t k = 0; k < content.size(); ++k) {
        // Neighbouring bytes differ by 7 modulo 256, so a lost or doubled byte shifts the pattern
        // and shows in the comparison.
        content[k] = char(k * 7 % 256);
    }
    std::ofstream(folder.path() / "data.bin", std::ios::binary) << content;
    std::ofstream(folder.path() / "empty.bin", std::ios::binary);

    SocketPair pair;
    ASSERT_TRUE(pair.connected);
    std::string received;
    // The peer has to be drained while the files are written; otherwise content larger than the
    // socket buffers would stall the writer until its time-out.
    std::thread reader([&] { received = pair.receiveAll(); });
    {
        WxSocket socket(pair.client);
        EXPECT_EQ(socket.writeFile(folder.filePath("data.bin"), TIMEOUT_SECONDS), WxSocket::OK);
        EXPECT_EQ(socket.writeFile(folder.filePath("empty.bin"), TIMEOUT_SECONDS), WxSocket::OK);
        // A file that cannot be opened sends nothing.
        EXPECT_EQ(socket.writeFile(folder.filePath("missing.bin"), TIMEOUT_SECONDS), WxSocket::FAILED);
        // The reader returns only at the end of the stream, so the client must close before the
        // join.
        pair.client->Close();
    }
    reader.join();
    // The empty file still sends its count of zero, and the missing one leaves no trace.
    EXPECT_EQ(received, countBytes(content.size()) + content + countBytes(0));
}

TEST(WxSocketTest, FailsAtOnceOnAClosedSocket) {
    SocketPair pair;
    ASSERT_TRUE(pair.connected);
    WxSocket socket(pair.client);
    pair.client->Close();
    // The old text survives here because the read fails before it starts, whereas a frame cut
    // short replaces it with what came.
    String text("kept");
    Stack<unsigned char> bytes;
    EXPECT_EQ(WxSocket::readString(pair.client, text, TIMEOUT_SECONDS), WxSocket::FAILED);
    EXPECT_EQ(std::string(text.asciiStr()), "kept");
    EXPECT_EQ(socket.readBlob(bytes, TIMEOUT_SECONDS), WxSocket::FAILED);
    EXPECT_EQ(socket.writeFile(FilePath(String("/etc/hostname")), TIMEOUT_SECONDS), WxSocket::FAILED);
}

} // namespace
} // namespace Tessra

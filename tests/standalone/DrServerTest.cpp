#include "tests/standalone/DrServerProcess.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace Tessra::Testing {
namespace {

constexpr int SLAVE_PORT = 19668;
constexpr int WAIT_MS = 30000;
char const* const M1 = "<TessraDrRemote><HandshakeInit>init</HandshakeInit><FrameName>f</FrameName><HostVersion>h"
                       "</HostVersion><CameraName>c</CameraName><CoreVersion>1.0 DailyBuild Dec 13 2026</CoreVersion>"
                       "</TessraDrRemote>";
char const* const M2 = "<TessraDrRemote><HandshakeResponse>ok</HandshakeResponse></TessraDrRemote>";
char const* const M4 = "<TessraDrCommand><Command>DumpExr</Command></TessraDrCommand>";
char const* const D1 = "<TessraDrDiscovery><Request>TessraStandalone 1.0</Request></TessraDrDiscovery>";
char const* const D2 = "<TessraDrDiscovery><Reply>ok</Reply></TessraDrDiscovery>";
constexpr int DISCOVERY_PORT = 19666;
char const* const M7 = "<TessraDrCommand><Command>EndRender</Command></TessraDrCommand>";

// A master's link to the server, driven byte by byte.
class MasterLink {
public:
    explicit MasterLink(std::string const& address) {
        sockaddr_in target = {};
        target.sin_family = AF_INET;
        target.sin_port = htons(SLAVE_PORT);
        ::inet_pton(AF_INET, address.c_str(), &target.sin_addr);
        // The server may still be starting.
        for (int attempt = 0; attempt < 100; ++attempt) {
            mFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(mFd, reinterpret_cast<sockaddr*>(&target), sizeof(target)) == 0) {
                return;
            }
            ::close(mFd);
            mFd = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~MasterLink() {
        if (mFd >= 0) {
            ::close(mFd);
        }
    }
    bool connected() const { return mFd >= 0; }
    void send(std::string const& bytes) const { ::send(mFd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void sendMessage(std::string const& text) const { send(text + std::string(1, '\0')); }
    static std::string count(std::uint64_t const value) { return std::string(reinterpret_cast<char const*>(&value), 8); }
    // One message without its zero byte; "<closed>" when the link ended first.
    std::string readMessage() {
        std::string text;
        for (char byte = 0; readBytes(&byte, 1);) {
            if (byte == 0) {
                return text;
            }
            text += byte;
        }
        return "<closed>";
    }
    // One blob's bytes; "<closed>" when it did not come whole.
    std::string readBlob() {
        std::uint64_t size = 0;
        if (!readBytes(&size, 8) || size > (1u << 30)) {
            return "<closed>";
        }
        std::string bytes(size, '\0');
        return readBytes(bytes.data(), size) ? bytes : "<closed>";
    }

private:
    bool readBytes(void* const target, std::size_t const size) {
        auto* const bytes = static_cast<char*>(target);
        for (std::size_t done = 0; done < size;) {
            pollfd waiting = {mFd, POLLIN, 0};
            if (::poll(&waiting, 1, WAIT_MS) != 1) {
                return false;
            }
            ssize_t const got = ::recv(mFd, bytes + done, size - done, 0);
            if (got <= 0) {
                return false;
            }
            done += std::size_t(got);
        }
        return true;
    }

    int mFd = -1;
};

std::string readBytes(std::filesystem::path const& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A master's discovery socket on 127.0.0.1: requests to the broadcast address of 127.0.0.0/8,
// replies read with their senders.
class DiscoverySocket {
public:
    DiscoverySocket() : mFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        int const yes = 1;
        ::setsockopt(mFd, SOL_SOCKET, SO_BROADCAST, &yes, sizeof(yes));
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
        ::bind(mFd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    }
    ~DiscoverySocket() { ::close(mFd); }

    void broadcast(std::string const& text) const {
        sockaddr_in target = {};
        target.sin_family = AF_INET;
        target.sin_port = htons(DISCOVERY_PORT);
        ::inet_pton(AF_INET, "127.255.255.255", &target.sin_addr);
        std::string const datagram = text + std::string(1, '\0');
        ::sendto(mFd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof(target));
    }
    // The replies of the next `ms` milliseconds from senders among `from` (other servers of this
    // machine may answer too), as "<sender> <text>".
    std::vector<std::string> replies(int const ms, std::vector<std::string> const& from) const {
        std::vector<std::string> received;
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd waiting = {mFd, POLLIN, 0};
            if (::poll(&waiting, 1, 50) != 1) {
                continue;
            }
            char buffer[512] = {};
            sockaddr_in sender = {};
            socklen_t length = sizeof(sender);
            ssize_t const got =
                ::recvfrom(mFd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&sender), &length);
            char address[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &sender.sin_addr, address, sizeof(address));
            if (got > 0 && std::find(from.begin(), from.end(), address) != from.end()) {
                received.push_back(std::string(address) + " " + std::string(buffer, std::size_t(got)));
            }
        }
        return received;
    }

private:
    int mFd;
};

class DrServerTest : public ::testing::Test {
protected:
    DrServerTest() : work("tessra-dr-server"), sceneFolder("tessra-dr-scene") {}
    DrServerProcess::Options server(std::string const& address, std::string const& allow = std::string()) const {
        DrServerProcess::Options options;
        options.address = address;
        options.work = work.path().string();
        options.allow = allow;
        return options;
    }
    // A scene that loads and renders at once, packed as a master sends it; its folder is made
    // beside the test's work folder, which the server's frames leave empty.
    std::string quickScenePack() const {
        std::filesystem::path const source = sceneFolder.path() / "export";
        std::filesystem::create_directories(source);
        std::ofstream(source / "export.scn") << DR_TEST_SCENE;
        std::filesystem::path const pack = sceneFolder.path() / "scene.pack";
        ProgramResult const packed = runProgram(TESSRA_PACKER_PROGRAM, {pack.string(), source.string()});
        EXPECT_EQ(packed.exitCode, 0) << packed.standardError;
        return readBytes(pack);
    }
    // The server removes a frame's work folder once the frame's link has ended.
    bool workFolderEmpty() const {
        for (int i = 0; i < 200 && !std::filesystem::is_empty(work.path()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::filesystem::is_empty(work.path());
    }

    TemporaryFolder work;
    TemporaryFolder sceneFolder;
};

TEST_F(DrServerTest, AWholeFrameRelaysDumpsAndCleansUp) {
    DrServerProcess const server(this->server("127.0.46.120"));
    MasterLink master("127.0.46.120");
    ASSERT_TRUE(master.connected());
    master.sendMessage(M1);
    ASSERT_EQ(master.readMessage(), M2);
    std::string const scene = quickScenePack();
    ASSERT_FALSE(scene.empty());
    master.send(MasterLink::count(scene.size()) + scene);

    // The slave core renders and its dumps come as M4 and M5.
    ASSERT_EQ(master.readMessage(), M4);
    std::string const dump = master.readBlob();
    ASSERT_NE(dump, "<closed>");
    EXPECT_EQ(dump.substr(0, 4), std::string("\x76\x2f\x31\x01", 4)) << "an EXR file";

    // After the end of the frame the rest comes and the link closes.
    master.sendMessage(M7);
    int finalDumps = 0;
    for (std::string text = master.readMessage(); text != "<closed>"; text = master.readMessage()) {
        if (text == M4) {
            ASSERT_NE(master.readBlob(), "<closed>");
            ++finalDumps;
        }
    }
    EXPECT_GE(finalDumps, 1);
    EXPECT_TRUE(workFolderEmpty()) << "the work folder is removed after the frame";
    EXPECT_TRUE(server.alive());
}

TEST_F(DrServerTest, HostileMastersAreRefusedAndTheServerKeepsServing) {
    DrServerProcess const server(this->server("127.0.46.121"));
    {
        // A 4 GiB scene.
        MasterLink master("127.0.46.121");
        ASSERT_TRUE(master.connected());
        master.sendMessage(M1);
        ASSERT_EQ(master.readMessage(), M2);
        master.send(MasterLink::count(std::uint64_t(4) << 30));
        EXPECT_EQ(master.readMessage(), "<closed>");
    }
    {
        // A 2 MiB message.
        MasterLink master("127.0.46.121");
        ASSERT_TRUE(master.connected());
        master.send(std::string(2 << 20, 'x'));
        EXPECT_EQ(master.readMessage(), "<closed>");
    }
    {
        // Not the handshake.
        MasterLink master("127.0.46.121");
        ASSERT_TRUE(master.connected());
        master.sendMessage(M7);
        EXPECT_EQ(master.readMessage(), "<closed>");
    }
    {
        MasterLink master("127.0.46.121");
        ASSERT_TRUE(master.connected());
        master.sendMessage(M1);
        EXPECT_EQ(master.readMessage(), M2);
    }
    EXPECT_TRUE(server.alive());
    EXPECT_TRUE(workFolderEmpty());
}

TEST_F(DrServerTest, AMasterOutsideTheAllowedNetworksIsRefused) {
    // This test's link comes from 127.0.0.1, outside 127.0.47.0/24.
    DrServerProcess const server(this->server("127.0.46.122", "127.0.47.0/24"));
    MasterLink master("127.0.46.122");
    ASSERT_TRUE(master.connected());
    master.sendMessage(M1);
    EXPECT_EQ(master.readMessage(), "<closed>");
    EXPECT_TRUE(server.alive());
}

TEST_F(DrServerTest, DiscoveryIsAnsweredFromTheServersOwnAddressToAllowedMastersOnly) {
    DrServerProcess const open(server("127.0.46.123"));
    DrServerProcess const closed(server("127.0.46.124", "127.0.47.0/24"));
    ASSERT_TRUE(open.waitUntilListening() && closed.waitUntilListening());
    std::vector<std::string> const servers = {"127.0.46.123", "127.0.46.124"};
    DiscoverySocket const master;
    // A reply is no request: nobody answers it.
    master.broadcast(D2);
    EXPECT_EQ(master.replies(1000, servers), std::vector<std::string>());
    master.broadcast(D1);
    EXPECT_EQ(master.replies(2000, servers), std::vector<std::string>{"127.0.46.123 " + std::string(D2) + '\0'});
    EXPECT_TRUE(open.alive() && closed.alive());
}

TEST_F(DrServerTest, ASlaveCoreWhoseServerIsKilledEndsByItself) {
    std::string const scene = quickScenePack();
    ASSERT_FALSE(scene.empty());
    DrServerProcess server(this->server("127.0.46.125"));
    MasterLink master("127.0.46.125");
    ASSERT_TRUE(master.connected());
    master.sendMessage(M1);
    ASSERT_EQ(master.readMessage(), M2);
    master.send(MasterLink::count(scene.size()) + scene);
    // The core renders: its first dump comes.
    ASSERT_EQ(master.readMessage(), M4);
    ASSERT_NE(master.readBlob(), "<closed>");
    pid_t const core = slaveCoreOf("127.0.46.125");
    ASSERT_GT(core, 0);

    server.kill();
    EXPECT_EQ(master.readMessage(), "<closed>");
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ended(core) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(ended(core)) << "the core finds its link gone and cancels its render";
}

} // namespace
} // namespace Tessra::Testing

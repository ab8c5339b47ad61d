#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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
char const* const M7 = "<TessraDrCommand><Command>EndRender</Command></TessraDrCommand>";

std::filesystem::path buildFolder() {
    char self[4096] = {};
    ssize_t const length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    return std::filesystem::path(std::string(self, length > 0 ? std::size_t(length) : 0)).parent_path().parent_path();
}

// The server as a child process, ended with SIGTERM.
class ServerProcess {
public:
    // `allow`: the networks whose masters are served; the server's default when empty.
    ServerProcess(std::string const& address, std::string const& work, std::string const& allow = std::string()) {
        std::string const program = (buildFolder() / "standalone" / "TessraDrServer").string();
        std::vector<std::string> arguments = {program, "--address", address, "--threads", "2", "--work", work};
        if (!allow.empty()) {
            arguments.insert(arguments.end(), {"--allow", allow});
        }
        mPid = ::fork();
        if (mPid == 0) {
            std::vector<char*> argv;
            for (std::string& argument : arguments) {
                argv.push_back(argument.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~ServerProcess() {
        ::kill(mPid, SIGTERM);
        int status = 0;
        ::waitpid(mPid, &status, 0);
    }
    bool alive() const {
        int status = 0;
        return ::waitpid(mPid, &status, WNOHANG) == 0;
    }

private:
    pid_t mPid = -1;
};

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

std::string packedScene() {
    std::ifstream file(buildFolder() / "standalone" / "resources" / "packed.data", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class DrServerTest : public ::testing::Test {
protected:
    DrServerTest()
        : work((std::string("tessra-dr-server-") + ::testing::UnitTest::GetInstance()->current_test_info()->name())
                   .c_str()) {}
    // The server removes a frame's work folder once the frame's link has ended.
    bool workFolderEmpty() const {
        for (int i = 0; i < 200 && !std::filesystem::is_empty(work.path); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::filesystem::is_empty(work.path);
    }

    TemporaryFolder work;
};

TEST_F(DrServerTest, AWholeFrameRelaysDumpsAndCleansUp) {
    ServerProcess const server("127.0.46.120", work.path.string());
    MasterLink master("127.0.46.120");
    ASSERT_TRUE(master.connected());
    master.sendMessage(M1);
    ASSERT_EQ(master.readMessage(), M2);
    std::string const scene = packedScene();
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
    ServerProcess const server("127.0.46.121", work.path.string());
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
    ServerProcess const server("127.0.46.122", work.path.string(), "127.0.47.0/24");
    MasterLink master("127.0.46.122");
    ASSERT_TRUE(master.connected());
    master.sendMessage(M1);
    EXPECT_EQ(master.readMessage(), "<closed>");
    EXPECT_TRUE(server.alive());
}

} // namespace
} // namespace Tessra::Testing

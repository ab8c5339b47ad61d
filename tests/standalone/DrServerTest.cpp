#include "tests/standalone/DrServerProcess.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Tessra::Testing {
namespace {

auto* const gNetwork = ::testing::AddGlobalTestEnvironment(new PrivateLoopbackNetwork);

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
    // The handshake, the scene and the slave core's first dump, as a frame starts; false when the
    // server answers otherwise.
    bool startFrame(std::string const& scene) {
        sendMessage(M1);
        if (readMessage() != M2) {
            return false;
        }
        send(count(scene.size()) + scene);
        return readMessage() == M4 && readBlob() != "<closed>";
    }
    // Ends the master's side of the link and waits for the server to give the link up. A server
    // makes a master's work folder only after the handshake's answer, so a test that looks at the
    // work folder after a handshake leaves this way first.
    void leave() {
        ::shutdown(mFd, SHUT_WR);
        while (readMessage() != "<closed>") {
        }
    }
    static std::string count(std::uint64_t const value) { return std::string(reinterpret_cast<char const*>(&value), 8); }
    // Whether the server sends something (or closes) within `ms`.
    bool readable(int const ms) const {
        pollfd waiting = {mFd, POLLIN, 0};
        return ::poll(&waiting, 1, ms) == 1;
    }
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
    // A scene that loads and renders at once, packed as a master sends it: a small frame without a
    // GI cache, at the normal priority, so that its slave core dumps soon after the upload however
    // busy the machine is. Its folder is made beside the test's work folder, which the server's
    // frames leave empty.
    std::string quickScenePack() const {
        std::filesystem::path const source = sceneFolder.path() / "export";
        std::filesystem::create_directories(source);
        std::string scene = DR_TEST_SCENE;
        std::string const start = "<scene>";
        scene.replace(0, start.size(), start + "<confFile>quick.conf</confFile>");
        std::ofstream(source / "export.scn") << scene;
        std::ofstream(source / "quick.conf") << "int image.width = 48\nint image.height = 32\n"
                                             << "int shading.primarySolver = 0\n"
                                             << NORMAL_PRIORITY;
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

    // Whether a core of the "mute" kind has linked: its file "linked" turns up in a work folder.
    bool coreLinked() const {
        for (int i = 0; i < 600; ++i) {
            std::error_code error;
            for (auto const& entry : std::filesystem::directory_iterator(work.path(), error)) {
                if (std::filesystem::exists(entry.path() / "linked", error)) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // A pack of the scene folder `name` below the test's scene folder, as the packer makes it.
    std::string packOf(std::filesystem::path const& source) const {
        std::filesystem::path const pack = source.string() + ".pack";
        ProgramResult const packed = runProgram(TESSRA_PACKER_PROGRAM, {pack.string(), source.string()});
        EXPECT_EQ(packed.exitCode, 0) << packed.standardError;
        return readBytes(pack);
    }
    // A slave program that plays a core as its environment tells it: "failing" writes an error and
    // exits with code 3 before it links; "deaf" links, ignores SIGTERM and never ends by itself;
    // "hungry" says, as a core does on a machine without a display, that it runs without windows,
    // links, then holds 64 MiB and ignores SIGTERM, so that only SIGKILL ends it; "mute" links,
    // leaves the file "linked" in its working folder and never sends its handshake.
    std::string fakeCore() const {
        std::filesystem::path const script = sceneFolder.path() / "fake-core";
        std::ofstream(script)
            << "#!/bin/bash\n"
               "address=\"${@: -1}\"\n"
               "case \"$TESSRA_FAKE_CORE\" in\n"
               "failing)\n"
               "    echo 'ERROR: the log file cannot be opened' >&2\n"
               "    exit 3 ;;\n"
               "deaf)\n"
               "    trap '' TERM\n"
               "    exec 3<>\"/dev/tcp/$address/19667\"\n"
               "    printf '<TessraDrLocal><HandshakeInit>init</HandshakeInit></TessraDrLocal>\\0' >&3\n"
               "    exec sleep 600 ;;\n"
               "hungry)\n"
               "    echo 'Warning: no display could be opened; continuing without windows' >&2\n"
               "    trap '' TERM\n"
               "    exec 3<>\"/dev/tcp/$address/19667\"\n"
               "    printf '<TessraDrLocal><HandshakeInit>init</HandshakeInit></TessraDrLocal>\\0' >&3\n"
               "    hoard=$(head -c 67108864 /dev/zero | tr '\\0' x)\n"
               "    while read -r -d '' -t 600 message <&3; do :; done\n"
               "    exit 0 ;;\n"
               "mute)\n"
               "    exec 3<>\"/dev/tcp/$address/19667\"\n"
               "    : > linked\n"
               "    read -r -t 600 <&3\n"
               "    exit 0 ;;\n"
               "esac\n"
               "exit 1\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        return script.string();
    }

    TemporaryFolder work;
    TemporaryFolder sceneFolder;
};

// What a master saw of one frame after its upload: the dumps and the messages until the link
// closed.
struct FrameSeen {
    bool accepted = false;
    int dumps = 0;
    std::vector<std::string> messages;

    bool said(std::string const& text) const {
        return std::any_of(messages.begin(), messages.end(),
                           [&](std::string const& message) { return message.find(text) != std::string::npos; });
    }
};

// A master's frame: handshake and upload, then everything the server sends; "EndRender" goes out
// after `dumpsBeforeEnd` dumps (at once for 0). Every read is bounded, so a server that stops
// talking ends the frame too.
FrameSeen playFrame(MasterLink& master, std::string const& scene, int const dumpsBeforeEnd) {
    FrameSeen seen;
    master.sendMessage(M1);
    seen.accepted = master.readMessage() == M2;
    if (!seen.accepted) {
        return seen;
    }
    master.send(MasterLink::count(scene.size()) + scene);
    if (dumpsBeforeEnd == 0) {
        master.sendMessage(M7);
    }
    for (std::string text = master.readMessage(); text != "<closed>"; text = master.readMessage()) {
        if (text != M4) {
            seen.messages.push_back(text);
        } else if (master.readBlob() != "<closed>" && ++seen.dumps == dumpsBeforeEnd) {
            master.sendMessage(M7);
        }
    }
    return seen;
}

// Connects to the core's port of the server and closes at once, `count` times.
void staleLinks(std::string const& address, int const count) {
    for (int i = 0; i < count; ++i) {
        int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in target = {};
        target.sin_family = AF_INET;
        target.sin_port = htons(19667);
        ::inet_pton(AF_INET, address.c_str(), &target.sin_addr);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)), 0);
        ::close(fd);
    }
}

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
        // A 4 GiB scene: the server says why it takes none.
        MasterLink master("127.0.46.121");
        ASSERT_TRUE(master.connected());
        master.sendMessage(M1);
        ASSERT_EQ(master.readMessage(), M2);
        master.send(MasterLink::count(std::uint64_t(4) << 30));
        EXPECT_NE(master.readMessage().find("exceeds the server's limit"), std::string::npos);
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
        master.leave();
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
    // The core renders: its first dump comes.
    ASSERT_TRUE(master.startFrame(scene));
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

// The core's port takes only the core that the server started: stale connections from before a
// frame and a process posing as the core are dropped, and frame after frame still merges. The
// core's log stays in its work folder, out of the server's working folder.
TEST_F(DrServerTest, OnlyTheServersOwnCoreIsLetOntoTheCoresPort) {
    std::string const address = "127.0.46.126";
    DrServerProcess::Options options = server(address);
    options.workingFolder = (sceneFolder.path() / "server-cwd").string();
    std::filesystem::create_directories(options.workingFolder);
    DrServerProcess const server(options);
    ASSERT_TRUE(server.waitUntilListening());
    std::string const scene = quickScenePack();
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        staleLinks(address, 3);
        MasterLink master(address);
        ASSERT_TRUE(master.connected());
        master.sendMessage(M1);
        ASSERT_EQ(master.readMessage(), M2);
        master.send(MasterLink::count(scene.size()) + scene);
        // A local process poses as the core: it learns nothing and is closed.
        sockaddr_in corePort = {};
        corePort.sin_family = AF_INET;
        corePort.sin_port = htons(19667);
        ::inet_pton(AF_INET, address.c_str(), &corePort.sin_addr);
        int const posing = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(posing, reinterpret_cast<sockaddr*>(&corePort), sizeof(corePort)), 0);
        std::string const hello = std::string("<TessraDrLocal><HandshakeInit>init</HandshakeInit></TessraDrLocal>") + '\0';
        ::send(posing, hello.data(), hello.size(), MSG_NOSIGNAL);

        ASSERT_EQ(master.readMessage(), M4);
        ASSERT_NE(master.readBlob(), "<closed>");
        char byte = 0;
        pollfd waiting = {posing, POLLIN, 0};
        EXPECT_EQ(::poll(&waiting, 1, WAIT_MS), 1);
        // Closed (or reset, as its greeting went unread) without an answer.
        EXPECT_LE(::recv(posing, &byte, 1, 0), 0) << "the impostor learns nothing";
        ::close(posing);
        master.sendMessage(M7);
        while (master.readMessage() != "<closed>") {
        }
    }
    EXPECT_TRUE(workFolderEmpty());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(options.workingFolder) / "TessraStandalone_log.txt"));
    EXPECT_TRUE(server.alive());
}

// Each way a frame can fail on the server reaches the master as a message naming the cause, the
// link ends within its bounds, the work folder goes, and the server serves the next master.
TEST_F(DrServerTest, FailedFramesAreToldToTheMaster) {
    std::filesystem::path const bomb = sceneFolder.path() / "bomb";
    std::filesystem::create_directories(bomb);
    std::ofstream(bomb / "export.scn") << DR_TEST_SCENE;
    {
        // 80 MiB of zeros deflate about a thousandfold.
        std::ofstream zeros(bomb / "zeros.bin", std::ios::binary);
        std::string const block(1 << 20, '\0');
        for (int i = 0; i < 80; ++i) {
            zeros << block;
        }
    }
    std::string const bombPack = packOf(bomb);
    std::filesystem::remove(bomb / "zeros.bin");
    std::string const scene = quickScenePack();
    struct Case {
        char const* what;
        std::string address;
        std::vector<std::string> extra;
        char const* fakeCore;
        std::string scene;
        std::vector<char const*> said;
        // Texts that no message may hold.
        std::vector<char const*> unsaid;
        // The largest file the server may write (a full disk); 0 for no limit.
        rlim_t fileBytes;
    };
    std::vector<Case> const cases = {
        {"a core that fails before it links",
         "127.0.46.130",
         {},
         "failing",
         scene,
         {"the slave's render failed with exit code 3", "ERROR: the log file cannot be opened"},
         {},
         0},
        {"a pack that unpacks to a thousand times its size",
         "127.0.46.131",
         {},
         nullptr,
         bombPack,
         {"unpacks to more than the pack allows"},
         {},
         0},
        // The server ended the core: what the core wrote before is no reason.
        {"a core above its memory bound",
         "127.0.46.132",
         {"--core-memory-mb", "16"},
         "hungry",
         scene,
         {"the slave's render was ended as it held", "more than the server's limit of 16 MiB"},
         {"no display"},
         0},
        {"a scene beyond the server's limit",
         "127.0.46.133",
         {"--max-scene-mb", "1"},
         nullptr,
         std::string(std::size_t(3) << 20, 'x'),
         {"exceeds the server's limit of 1048576 bytes"},
         {},
         0},
        {"a core that ignores SIGTERM", "127.0.46.134", {}, "deaf", scene, {}, {}, 0},
        // Its work folder cannot take the scene: the write's failure is the master's message.
        {"a scene that the work folder cannot take",
         "127.0.46.140",
         {},
         nullptr,
         std::string(std::size_t(64) << 10, 'x'),
         {"the server cannot write the scene into its work folder: File too large"},
         {},
         std::size_t(16) << 10},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        DrServerProcess::Options options = server(c.address);
        options.extra = c.extra;
        if (c.fakeCore) {
            options.standalone = fakeCore();
            options.environment = {std::string("TESSRA_FAKE_CORE=") + c.fakeCore};
        }
        std::optional<FileSizeLimit> fullDisk;
        if (c.fileBytes != 0) {
            fullDisk.emplace(c.fileBytes);
        }
        DrServerProcess const server(options);
        fullDisk.reset();
        ASSERT_TRUE(server.waitUntilListening());
        {
            MasterLink master(c.address);
            ASSERT_TRUE(master.connected());
            if (std::string(c.fakeCore ? c.fakeCore : "") == "deaf") {
                // The core never ends: the master gives up, and the server ends the core by force.
                master.sendMessage(M1);
                ASSERT_EQ(master.readMessage(), M2);
                master.send(MasterLink::count(c.scene.size()) + c.scene);
                master.sendMessage(M7);
                std::this_thread::sleep_for(std::chrono::seconds(1));
            } else {
                FrameSeen const seen = playFrame(master, c.scene, 0);
                ASSERT_TRUE(seen.accepted);
                EXPECT_EQ(seen.dumps, 0);
                for (char const* const text : c.said) {
                    EXPECT_TRUE(seen.said(text)) << text << "\n" << ::testing::PrintToString(seen.messages);
                }
                for (char const* const text : c.unsaid) {
                    EXPECT_FALSE(seen.said(text)) << text << "\n" << ::testing::PrintToString(seen.messages);
                }
            }
        }
        MasterLink next(c.address);
        ASSERT_TRUE(next.connected());
        next.sendMessage(M1);
        EXPECT_EQ(next.readMessage(), M2) << "the next master is served";
        next.leave();
        EXPECT_TRUE(server.alive());
    }
    EXPECT_TRUE(workFolderEmpty());
}

// Masters wait for nobody: an idle connection does not hold the port, a second master is told at
// once that the server is busy, and SIGTERM ends the server within seconds, its core and work
// folder with it.
TEST_F(DrServerTest, IdleMastersHoldNothingAndSigtermEndsTheServer) {
    std::string const address = "127.0.46.135";
    DrServerProcess server(this->server(address));
    ASSERT_TRUE(server.waitUntilListening());
    MasterLink idle(address);
    ASSERT_TRUE(idle.connected());
    MasterLink master(address);
    ASSERT_TRUE(master.connected());
    master.sendMessage(M1);
    ASSERT_EQ(master.readMessage(), M2) << "the idle connection does not keep the master waiting";
    std::string const scene = quickScenePack();
    master.send(MasterLink::count(scene.size()) + scene);
    ASSERT_EQ(master.readMessage(), M4);
    ASSERT_NE(master.readBlob(), "<closed>");

    MasterLink second(address);
    ASSERT_TRUE(second.connected());
    second.sendMessage(M1);
    EXPECT_EQ(second.readMessage(), "<TessraDrRemote><HandshakeResponse>busy</HandshakeResponse></TessraDrRemote>");
    EXPECT_EQ(second.readMessage(), "<closed>");

    pid_t const core = slaveCoreOf(address);
    ASSERT_GT(core, 0);
    EXPECT_TRUE(server.terminate());
    EXPECT_TRUE(ended(core));
    EXPECT_TRUE(std::filesystem::is_empty(work.path())) << "the work folder is removed";
}

// SIGINT, SIGTERM and SIGHUP (a closed terminal) end a server in the middle of a frame by the
// signal, its core and its work folder with it. A server killed with SIGKILL leaves its work
// folder, which the next server on the same folder removes before it listens.
TEST_F(DrServerTest, AStopSignalEndsTheFrameAndTheNextServerRemovesWhatAKilledOneLeft) {
    std::string const address = "127.0.46.139";
    std::string const scene = quickScenePack();
    for (int const signal : {SIGKILL, SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        DrServerProcess server(this->server(address));
        ASSERT_TRUE(server.waitUntilListening());
        EXPECT_TRUE(std::filesystem::is_empty(work.path()));
        MasterLink master(address);
        ASSERT_TRUE(master.connected());
        ASSERT_TRUE(master.startFrame(scene));
        pid_t const core = slaveCoreOf(address);
        ASSERT_GT(core, 0);
        if (signal == SIGKILL) {
            // The core, left to itself, is ended too; its exit is awaited on a descriptor of it.
            int const coreExit = int(::syscall(SYS_pidfd_open, core, 0));
            server.kill();
            ::kill(core, SIGKILL);
            pollfd exit = {coreExit, POLLIN, 0};
            EXPECT_EQ(::poll(&exit, 1, -1), 1);
            ::close(coreExit);
            EXPECT_FALSE(std::filesystem::is_empty(work.path()));
            continue;
        }
        EXPECT_TRUE(server.terminate(signal));
        EXPECT_TRUE(ended(core));
        EXPECT_TRUE(std::filesystem::is_empty(work.path()));
    }
}

// While the server waits on its master or on its core, a second master is answered at once that
// the server is busy: it hears so while the first master has not yet been told anything, although
// every one of these waits may last 10 s and more.
TEST_F(DrServerTest, ASecondMasterIsToldAtOnceThatTheServerIsBusy) {
    std::string const scene = quickScenePack();
    std::string const busy = "<TessraDrRemote><HandshakeResponse>busy</HandshakeResponse></TessraDrRemote>";
    struct Case {
        char const* what;
        std::string address;
        // Sent by the first master after the handshake's answer.
        std::string sent;
        char const* fakeCore;
    };
    std::vector<Case> const cases = {
        {"the first master sends no scene", "127.0.46.160", "", nullptr},
        {"the first master sends half of the scene's size", "127.0.46.161",
         MasterLink::count(scene.size()).substr(0, 4), nullptr},
        {"the core links but sends no handshake", "127.0.46.162", MasterLink::count(scene.size()) + scene, "mute"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        DrServerProcess::Options options = server(c.address);
        if (c.fakeCore) {
            options.standalone = fakeCore();
            options.environment = {std::string("TESSRA_FAKE_CORE=") + c.fakeCore};
        }
        DrServerProcess server(options);
        ASSERT_TRUE(server.waitUntilListening());
        MasterLink first(c.address);
        ASSERT_TRUE(first.connected());
        first.sendMessage(M1);
        ASSERT_EQ(first.readMessage(), M2);
        first.send(c.sent);
        if (c.fakeCore) {
            ASSERT_TRUE(coreLinked()) << "the server waits for the core's handshake";
        }

        MasterLink second(c.address);
        ASSERT_TRUE(second.connected());
        second.sendMessage(M1);
        EXPECT_EQ(second.readMessage(), busy);
        EXPECT_FALSE(first.readable(0)) << "the first master's wait had ended before the second was answered";
        EXPECT_TRUE(server.terminate());
    }
    EXPECT_TRUE(workFolderEmpty());
}

// A master that stops sending, or sends too slowly, is given up within the server's bounds (what
// an upload may take grows with what came, not with the size announced): it is told why, its link
// closes, and the next master is served.
TEST_F(DrServerTest, MastersThatStopSendingAreGivenUpAndTheNextIsServed) {
    std::string const address = "127.0.46.137";
    DrServerProcess const server(this->server(address));
    ASSERT_TRUE(server.waitUntilListening());
    // A byte a second at most this long; a server that takes it would hold the frame for 1,054 s.
    constexpr int TRICKLE_SECONDS = 120;
    struct Case {
        char const* what;
        // Sent after the handshake's answer.
        std::string sent;
        bool trickle;
        char const* said;
    };
    std::string const gibibyte = MasterLink::count(std::uint64_t(1) << 30);
    std::vector<Case> const cases = {
        {"no scene at all", "", false, "the master sent no scene within 10 s of the handshake"},
        {"a 1 GiB scene announced and nothing sent", gibibyte, false, "the scene stopped: no byte came for 10 s"},
        {"a 1 GiB scene sent a byte a second", gibibyte, true, "the scene came slower than 1048576 bytes/s"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        MasterLink master(address);
        ASSERT_TRUE(master.connected());
        master.sendMessage(M1);
        ASSERT_EQ(master.readMessage(), M2);
        master.send(c.sent);
        for (int second = 0; c.trickle && second < TRICKLE_SECONDS && !master.readable(1000); ++second) {
            master.send("x");
        }
        std::string const said = master.readMessage();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(master.readMessage(), "<closed>");
    }
    {
        MasterLink next(address);
        ASSERT_TRUE(next.connected());
        next.sendMessage(M1);
        EXPECT_EQ(next.readMessage(), M2) << "the next master is served";
        next.leave();
    }
    EXPECT_TRUE(server.alive());
    EXPECT_TRUE(workFolderEmpty());
}

// Silent connections hold no place that a master needs: however many there are, a master that
// comes after them is served, and each of them is closed within the idle bound.
TEST_F(DrServerTest, SilentConnectionsDoNotKeepAMasterOut) {
    // More than the server holds at once (eight).
    constexpr int SILENT_LINKS = 12;
    std::string const address = "127.0.46.138";
    DrServerProcess const server(this->server(address));
    ASSERT_TRUE(server.waitUntilListening());
    std::string const scene = quickScenePack();
    std::vector<std::unique_ptr<MasterLink>> silent;
    for (int i = 0; i < SILENT_LINKS; ++i) {
        silent.push_back(std::make_unique<MasterLink>(address));
        ASSERT_TRUE(silent.back()->connected());
    }
    // The server has taken them all.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    MasterLink master(address);
    ASSERT_TRUE(master.connected());
    FrameSeen const seen = playFrame(master, scene, 1);
    EXPECT_TRUE(seen.accepted) << "the master was not told that the server is busy";
    EXPECT_GE(seen.dumps, 1);
    for (std::unique_ptr<MasterLink> const& link : silent) {
        EXPECT_EQ(link->readMessage(), "<closed>");
    }
    EXPECT_TRUE(server.alive());
    EXPECT_TRUE(workFolderEmpty());
}

// A server that could never serve says why and exits instead of listening.
TEST_F(DrServerTest, AServerThatCannotServeSaysWhyAndExits) {
    std::filesystem::path const file = sceneFolder.path() / "a-file";
    std::ofstream(file) << "x";
    std::string const program = (buildFolder() / "standalone" / "TessraDrServer").string();
    struct Case {
        std::vector<std::string> arguments;
        char const* said;
    };
    std::vector<Case> const cases = {
        {{"--work", file.string()}, "is no writable folder"},
        {{"--standalone", (sceneFolder.path() / "missing").string()}, "is no executable file"},
        {{"--local", "10.1.2.3"}, "needs an address of 127.0.0.0/8"},
    };
    for (Case const& c : cases) {
        std::vector<std::string> arguments = {"--address", "127.0.46.136", "--work", work.path().string()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ProgramResult const result = runProgram(program, arguments);
        EXPECT_EQ(result.exitCode, 1) << c.said;
        EXPECT_NE(result.standardError.find(c.said), std::string::npos) << result.standardError;
        EXPECT_EQ(result.standardOutput.find("listening"), std::string::npos) << result.standardOutput;
    }
}

} // namespace
} // namespace Tessra::Testing

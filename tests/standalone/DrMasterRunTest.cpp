#include "renderer/frameBuffer/FbExrNames.h"
#include "tests/renderer/distributed/FakeSlave.h"
#include "tests/standalone/DrMasterLog.h"
#include "tests/standalone/DrServerProcess.h"
#include "tests/support/ExrImage.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryFolder.h"

#include <OpenEXR/ImfStringAttribute.h>
#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace Tessra::Testing {
namespace {

auto* const gNetwork = ::testing::AddGlobalTestEnvironment(new PrivateLoopbackNetwork);

using Clock = std::chrono::steady_clock;

// The master's frame: the plain path tracer without adaptivity, long enough for the slaves to
// start, render and send several dumps (every 2 s) before it ends: 6 seconds, as many times longer
// as the build runs slower, since the slaves' programs start and read the scene that much slower.
constexpr int FRAME_MILLISECONDS = 6000 * TESSRA_TEST_SLOWDOWN;
std::string const MASTER_CONF = "int image.width = 192\nint image.height = 108\nbool adaptivity.enable = false\n"
                                "int shading.primarySolver = 0\nint progressive.timeLimit = " +
                                std::to_string(FRAME_MILLISECONDS) + "\nint system.numThreads = 2\n";
// A frame long enough for a slave's server to be killed after its first result while the master
// still renders.
constexpr int LONG_FRAME_MILLISECONDS = 10000 * TESSRA_TEST_SLOWDOWN;
// The local render that the distributed image is compared with.
constexpr char const* LOCAL_CONF = "int image.width = 192\nint image.height = 108\nbool adaptivity.enable = false\n"
                                   "int shading.primarySolver = 0\nint progressive.passLimit = 40\n"
                                   "int system.numThreads = 8\n";
constexpr int BLOCK = 16;
constexpr double STANDARD_ERRORS = 4;
constexpr char const* WEIGHTS = "TESSRA_FB_WEIGHTS";

// The least beauty weight over the pixels of the slave's results taken together.
float leastSummedWeight(std::vector<std::filesystem::path> const& dumps) {
    std::vector<float> sum;
    for (std::filesystem::path const& dump : dumps) {
        ExrImage const image = readExrImage(dump.string());
        std::vector<float> const& weights = image.planes.at(WEIGHTS);
        sum.resize(weights.size(), 0.f);
        for (std::size_t i = 0; i < weights.size() && i < sum.size(); ++i) {
            sum[i] += weights[i];
        }
    }
    return sum.empty() ? 0.f : *std::min_element(sum.begin(), sum.end());
}

// Every 16 x 16 block's mean of each colour lies within 4 standard errors of the other image's.
// The error of a block mean is taken from the spread of its pixels in both images, which holds the
// image's own variation besides the noise: a loose bound that still catches a missing or doubled
// band, a result merged with wrong weights or a different scene.
void expectSameWithinNoise(ExrImage const& a, ExrImage const& b) {
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    for (char const* const channel : {"R", "G", "B"}) {
        for (int y0 = 0; y0 < a.height(); y0 += BLOCK) {
            for (int x0 = 0; x0 < a.width(); x0 += BLOCK) {
                double sumA = 0, sumB = 0, squaresA = 0, squaresB = 0;
                int count = 0;
                for (int y = y0; y < std::min(y0 + BLOCK, a.height()); ++y) {
                    for (int x = x0; x < std::min(x0 + BLOCK, a.width()); ++x) {
                        double const va = a.value(channel, x, y);
                        double const vb = b.value(channel, x, y);
                        ASSERT_TRUE(std::isfinite(va)) << channel << " " << x << " " << y;
                        sumA += va;
                        sumB += vb;
                        squaresA += va * va;
                        squaresB += vb * vb;
                        ++count;
                    }
                }
                double const meanA = sumA / count;
                double const meanB = sumB / count;
                double const variance =
                    std::max(0., squaresA / count - meanA * meanA) + std::max(0., squaresB / count - meanB * meanB);
                double const standardError = std::sqrt(variance / count);
                EXPECT_LE(std::abs(meanA - meanB), STANDARD_ERRORS * standardError + 1e-4)
                    << channel << " block at " << x0 << ", " << y0;
            }
        }
    }
}

// A master run of TessraStandalone with slave servers on loopback addresses of their own.
class DrMasterRunTest : public ::testing::Test {
protected:
    DrMasterRunTest() : folder("tessra-dr-master") {
        std::ofstream(folder.path() / "scene.scn") << DR_TEST_SCENE;
        std::ofstream(folder.path() / "master.conf")
            << MASTER_CONF << NORMAL_PRIORITY
            << "string system.sceneReportFile = " << (folder.path() / "report.xml").string() << "\n";
        std::ofstream(folder.path() / "local.conf") << LOCAL_CONF << NORMAL_PRIORITY;
        std::filesystem::create_directories(folder.path() / "servers");
    }

    // A server of this test: 3 threads, and a network of its own unless discovery is tested.
    DrServerProcess::Options server(std::string const& address, std::string const& network) const {
        DrServerProcess::Options options;
        options.address = address;
        options.work = (folder.path() / "servers").string();
        // Each core writes its log into a folder of its own.
        options.workingFolder = (folder.path() / address).string();
        std::filesystem::create_directories(options.workingFolder);
        options.network = network;
        options.threads = 3;
        return options;
    }

    // The master's run; its temporary files go to "tmp" of the test's folder.
    std::future<ProgramResult> startMaster(std::vector<std::string> const& options) const {
        std::vector<std::string> arguments = {"scene.scn",     "-silent", "-c", "master.conf",
                                              "-drSaveFolder", "saved",   "-o", "distributed.exr"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::string const working = folder.path().string();
        std::filesystem::create_directories(folder.path() / "tmp");
        std::string const temporary = "TMPDIR=" + (folder.path() / "tmp").string();
        return std::async(std::launch::async, [arguments, working, temporary] {
            return runProgram(TESSRA_STANDALONE_PROGRAM, arguments, working, {"DISPLAY=", temporary});
        });
    }

    // Renders the scene here alone, with 8 threads.
    ExrImage localImage() const {
        ProgramResult const result =
            runProgram(TESSRA_STANDALONE_PROGRAM, {"scene.scn", "-silent", "-c", "local.conf", "-o", "local.exr"},
                       folder.path().string(), {"DISPLAY="});
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        return readExrImage((folder.path() / "local.exr").string());
    }

    ExrImage distributedImage() const { return readExrImage((folder.path() / "distributed.exr").string()); }

    TemporaryFolder folder;
};

TEST_F(DrMasterRunTest, TwoSlavesRenderIntoTheMastersImage) {
    std::vector<std::string> const slaves = {"127.0.53.2", "127.0.53.3"};
    DrServerProcess const first(server(slaves[0], "127.0.53.0/24"));
    DrServerProcess const second(server(slaves[1], "127.0.53.0/24"));
    ASSERT_TRUE(first.waitUntilListening() && second.waitUntilListening());
    ProgramResult const master = startMaster({"-drSlaves", slaves[0] + "," + slaves[1]}).get();
    ASSERT_EQ(master.exitCode, 0) << master.standardError << master.standardOutput;

    long long const merged = mergedPasses(master.standardOutput);
    long long const passes = reportedPasses(folder.path() / "report.xml");
    for (std::string const& slave : slaves) {
        SCOPED_TRACE(slave);
        std::optional<SlaveCounters> const counters = countersOf(master.standardOutput, slave);
        ASSERT_TRUE(counters.has_value()) << master.standardOutput;
        EXPECT_GE(counters->dumpsMerged, 1) << master.standardOutput;
        EXPECT_GE(counters->passes, 1);
        // Every result received was merged, and a copy of each was kept.
        std::vector<std::filesystem::path> const dumps = savedDumps(folder.path() / "saved", slave);
        EXPECT_EQ(int(dumps.size()), counters->dumpsMerged);
        // Each slave added at least one sample to every pixel: with the master's own passes, every
        // pixel's weight is at least (statistic 2 - statistic 15) + 2.
        EXPECT_GE(leastSummedWeight(dumps), 1.f);
    }
    EXPECT_GE(merged, 2) << "statistic 15";
    EXPECT_GT(passes, merged) << "statistic 2 counts the master's own passes and the merged ones";
    expectSameWithinNoise(distributedImage(), localImage());
    EXPECT_TRUE(first.alive() && second.alive()) << "the servers serve on after the frame";
}

TEST_F(DrMasterRunTest, ASlaveWhoseServerIsKilledLosesNothing) {
    std::string const killed = "127.0.53.12";
    std::string const other = "127.0.53.13";
    DrServerProcess victim(server(killed, "127.0.53.0/24"));
    DrServerProcess const survivor(server(other, "127.0.53.0/24"));
    ASSERT_TRUE(victim.waitUntilListening() && survivor.waitUntilListening());
    std::ofstream(folder.path() / "long.conf")
        << "int progressive.timeLimit = " << LONG_FRAME_MILLISECONDS << "\n";
    std::future<ProgramResult> run = startMaster({"-c", "long.conf", "-drSlaves", killed + "," + other});

    // The killed server's first result has been merged (its copy is kept after the merge).
    pid_t core = -1;
    Clock::time_point const deadline = Clock::now() + std::chrono::seconds(60);
    while (savedDumps(folder.path() / "saved", killed).empty() && Clock::now() < deadline) {
        core = core > 0 ? core : slaveCoreOf(killed);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(savedDumps(folder.path() / "saved", killed).empty());
    ASSERT_GT(core, 0);
    victim.kill();
    std::size_t const survivorDumpsAtKill = savedDumps(folder.path() / "saved", other).size();

    ProgramResult const master = run.get();
    ASSERT_EQ(master.exitCode, 0) << master.standardError << master.standardOutput;
    std::optional<SlaveCounters> const survivorCounters = countersOf(master.standardOutput, other);
    ASSERT_TRUE(survivorCounters.has_value()) << master.standardOutput;
    EXPECT_GT(savedDumps(folder.path() / "saved", other).size(), survivorDumpsAtKill) << "the other slave goes on";
    std::optional<SlaveCounters> const killedCounters = countersOf(master.standardOutput, killed);
    ASSERT_TRUE(killedCounters.has_value()) << master.standardOutput;
    EXPECT_GE(killedCounters->dumpsMerged, 1) << "what was merged before the kill stays";
    expectSameWithinNoise(distributedImage(), localImage());

    // The killed server's core finds its link gone and ends by itself.
    Clock::time_point const coreDeadline = Clock::now() + std::chrono::seconds(30);
    while (!ended(core) && Clock::now() < coreDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(ended(core));
}

TEST_F(DrMasterRunTest, DiscoveryFindsBothServers) {
    // Discovery needs the broadcast address of 127.0.0.0/8: the servers hear requests on the
    // default network of their address.
    std::vector<std::string> const slaves = {"127.0.53.22", "127.0.53.23"};
    DrServerProcess const first(server(slaves[0], std::string()));
    DrServerProcess const second(server(slaves[1], std::string()));
    ASSERT_TRUE(first.waitUntilListening() && second.waitUntilListening());
    ProgramResult const master = startMaster({"-drDiscover", "127.0.0.0/8"}).get();
    ASSERT_EQ(master.exitCode, 0) << master.standardError << master.standardOutput;
    for (std::string const& slave : slaves) {
        SCOPED_TRACE(slave);
        EXPECT_NE(master.standardOutput.find("Found DR slave: " + slave), std::string::npos) << master.standardOutput;
        std::optional<SlaveCounters> const counters = countersOf(master.standardOutput, slave);
        ASSERT_TRUE(counters.has_value()) << master.standardOutput;
        EXPECT_GE(counters->dumpsMerged, 1);
    }
}

// "-drDiscover" without a network searches the networks of this machine's interfaces and the
// loopback network. In a network namespace of its own the search sees loopback alone, so the test
// sends nothing beyond this machine; where the system allows no such namespace, it does not run.
TEST_F(DrMasterRunTest, DiscoveryWithoutANetworkFindsAServerOnThisMachine) {
    if (!enterPrivateLoopbackNetwork()) {
        GTEST_SKIP()
            << "no network namespace of its own: a search of this machine's networks would broadcast beyond it";
    }
    DrServerProcess const local(server("127.0.0.2", std::string()));
    ASSERT_TRUE(local.waitUntilListening());
    ProgramResult const master = startMaster({"-drDiscover"}).get();
    ASSERT_EQ(master.exitCode, 0) << master.standardError << master.standardOutput;
    EXPECT_NE(master.standardOutput.find("Found DR slave: 127.0.0.2"), std::string::npos) << master.standardOutput;
    std::optional<SlaveCounters> const counters = countersOf(master.standardOutput, "127.0.0.2");
    ASSERT_TRUE(counters.has_value()) << master.standardOutput;
    EXPECT_GE(counters->dumpsMerged, 1);
}

TEST_F(DrMasterRunTest, TheSlavesGetThePackedSceneWithTheRunsSettingsAndTheirMessagesAreLogged) {
    // The master renders a few passes alone; the fake slave server takes the scene and answers
    // with a message.
    std::ofstream(folder.path() / "short.conf") << "int progressive.timeLimit = 0\nint progressive.passLimit = 3\n";
    FakeSlave slave(130);
    std::future<ProgramResult> run = startMaster({"-c", "short.conf", "-drSlaves", slave.address});
    ASSERT_TRUE(slave.accept());
    std::string const handshake = slave.readMessage();
    EXPECT_NE(handshake.find("<HandshakeInit>init</HandshakeInit>"), std::string::npos) << handshake;
    EXPECT_NE(handshake.find("<FrameName>scene.scn</FrameName>"), std::string::npos) << handshake;
    EXPECT_NE(handshake.find("<HostVersion>TessraStandalone 1.0"), std::string::npos) << handshake;
    slave.sendMessage("<TessraDrRemote><HandshakeResponse>ok</HandshakeResponse></TessraDrRemote>");
    std::string const pack = slave.readBlob();
    ASSERT_NE(pack, "<closed>");
    slave.sendMessage("<TessraDrMessage>no memory for the scene &amp; its maps</TessraDrMessage>");
    EXPECT_EQ(slave.readMessage(), "<TessraDrCommand><Command>EndRender</Command></TessraDrCommand>");
    slave.closeLink();

    ProgramResult const master = run.get();
    ASSERT_EQ(master.exitCode, 0) << master.standardError << master.standardOutput;
    EXPECT_NE(master.standardOutput.find("DR slave " + slave.address + ": no memory for the scene & its maps"),
              std::string::npos)
        << master.standardOutput;
    EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "tmp")) << "the private folder of the export is removed";

    // The pack renders by itself with the master's settings: the image has the size of master.conf.
    std::ofstream(folder.path() / "received.pack", std::ios::binary) << pack;
    std::ofstream(folder.path() / "one.conf") << "int progressive.passLimit = 1\nint progressive.timeLimit = 0\n";
    ProgramResult const fromPack =
        runProgram(TESSRA_STANDALONE_PROGRAM, {"received.pack", "-silent", "-c", "one.conf", "-o", "pack.exr"},
                   folder.path().string(), {"DISPLAY="});
    ASSERT_EQ(fromPack.exitCode, 0) << fromPack.standardError;
    ExrImage const image = readExrImage((folder.path() / "pack.exr").string());
    EXPECT_EQ(image.width(), 192);
    EXPECT_EQ(image.height(), 108);
}

// Every way the master's slaves can fail is a warning naming the slave and its cause, and a frame
// none of whose slaves contributed says so; a save folder that is a file is said too.
TEST_F(DrMasterRunTest, FailingSlavesAreNamedInTheMastersLog) {
    std::ofstream(folder.path() / "short.conf") << "int progressive.timeLimit = 0\nint progressive.passLimit = 3\n";
    std::ofstream(folder.path() / "a-file") << "x";
    ProgramResult const master =
        runProgram(TESSRA_STANDALONE_PROGRAM,
                   {"scene.scn", "-silent", "-c", "master.conf", "-c", "short.conf", "-drSaveFolder", "a-file",
                    "-drSlaves", "999.1.1.1,127.0.0.1:80,127.0.53.40"},
                   folder.path().string(), {"DISPLAY="});
    ASSERT_EQ(master.exitCode, 0) << master.standardError << master.standardOutput;
    for (char const* const warning :
         {"DR slave 999.1.1.1: the address does not resolve to an IPv4 address",
          "DR slave 127.0.0.1:80: the address does not resolve to an IPv4 address",
          "DR slave 127.0.53.40: no connection to TCP port 19668",
          "DR: no copies of the slaves' results are kept: \"a-file\" is no writable folder",
          "DR: none of the 3 slaves contributed to this frame; it was rendered here alone"}) {
        EXPECT_NE(master.standardOutput.find(warning), std::string::npos) << warning << "\n" << master.standardOutput;
    }
}

// A master whose temporary folder has a name outside ASCII packs its scene there, and SIGTERM
// removes the pack before the master ends.
TEST_F(DrMasterRunTest, ThePackLivesInAUtf8TemporaryFolderAndGoesWithSigterm) {
    std::filesystem::path const temporary = folder.path() / "\xC5\xBE\xE6\x97\xA5";
    std::filesystem::create_directories(temporary);
    std::ofstream(folder.path() / "long.conf") << "int progressive.timeLimit = 60000\n";
    FakeSlave slave(151);
    std::string const working = folder.path().string();
    std::future<ProgramResult> run = std::async(std::launch::async, [&] {
        return runProgram(TESSRA_STANDALONE_PROGRAM,
                          {"scene.scn", "-silent", "-c", "master.conf", "-c", "long.conf", "-drSlaves", slave.address},
                          working, {"DISPLAY=", "TMPDIR=" + temporary.string()});
    });
    ASSERT_TRUE(slave.accept());
    EXPECT_NE(slave.readMessage(), "<closed>");
    slave.sendMessage("<TessraDrRemote><HandshakeResponse>ok</HandshakeResponse></TessraDrRemote>");
    std::string const pack = slave.readBlob();
    EXPECT_GT(pack.size(), 8u) << "the scene was exported and packed in the UTF-8 folder";
    EXPECT_FALSE(std::filesystem::is_empty(temporary));

    pid_t const master = processWithArguments({"-drSlaves", slave.address});
    ASSERT_GT(master, 0);
    ::kill(master, SIGTERM);
    ProgramResult const result = run.get();
    EXPECT_EQ(result.signal, SIGTERM) << "the signal ends the run by its own action";
    EXPECT_TRUE(std::filesystem::is_empty(temporary)) << "the pack's private folder is removed";
}

// A master killed while its pack lives leaves its private folder behind; the next master, whose
// slave does not answer, removes it.
TEST_F(DrMasterRunTest, AKilledMastersFolderIsRemovedByTheNextMaster) {
    std::filesystem::path const temporary = folder.path() / "tmp";
    std::filesystem::create_directories(temporary);
    std::ofstream(folder.path() / "short.conf") << "int progressive.timeLimit = 0\nint progressive.passLimit = 3\n";
    FakeSlave slave(152);
    StartedProgram killed(TESSRA_STANDALONE_PROGRAM,
                          {"scene.scn", "-silent", "-c", "master.conf", "-drSlaves", slave.address},
                          folder.path().string(), {"DISPLAY=", "TMPDIR=" + temporary.string()});
    ASSERT_TRUE(slave.accept());
    EXPECT_NE(slave.readMessage(), "<closed>");
    slave.sendMessage("<TessraDrRemote><HandshakeResponse>ok</HandshakeResponse></TessraDrRemote>");
    EXPECT_NE(slave.readBlob(), "<closed>");
    killed.signal(SIGKILL);
    EXPECT_EQ(killed.wait().signal, SIGKILL);
    std::vector<std::string> left;
    for (auto const& entry : std::filesystem::directory_iterator(temporary)) {
        left.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind("tessra-master.tessra-" + std::to_string(killed.pid()) + "-", 0), 0u) << left[0];

    ProgramResult const next =
        runProgram(TESSRA_STANDALONE_PROGRAM,
                   {"scene.scn", "-silent", "-c", "master.conf", "-c", "short.conf", "-drSlaves", "127.0.53.41"},
                   folder.path().string(), {"DISPLAY=", "TMPDIR=" + temporary.string()});
    EXPECT_EQ(next.exitCode, 0) << next.standardError;
    EXPECT_TRUE(std::filesystem::is_empty(temporary));
}

// The slave cores, among those working below the servers' work folder, whose logs show that they
// have ended their frame's precomputation and begin to render.
int coresRendering(std::filesystem::path const& servers) {
    std::error_code error;
    int count = 0;
    for (auto const& work : std::filesystem::directory_iterator(servers, error)) {
        std::string const log = readText(work.path() / "TessraStandalone_log.txt");
        count += log.find("TessraCore::renderFrame: after GI precompute") != std::string::npos;
    }
    return count;
}

// The master and two slave servers render the bundled scene while a third peer lies: it answers
// as a slave and sends a result claiming 3377699720527872 passes and results whose sums leave the
// float range, and local processes hold the servers' ports with stale, idle and posing links. The
// frame merges the honest slaves, ends within its pass limit, and its image is finite and agrees
// with a plain render within the noise.
TEST_F(DrMasterRunTest, AHostilePeerDoesNotSpoilTheBundledScene) {
    std::filesystem::path const bundled = buildFolder() / "standalone" / "resources" / "packed.data";
    ASSERT_TRUE(std::filesystem::exists(bundled)) << bundled << " is missing: build the target TessraBundledScene";
    constexpr int PASS_LIMIT = 4;
    // Half the master's wait for a quiet slave's last results after the frame's end; the liar's
    // wait for the honest results after the frame's end, and the wait for the slaves to have their
    // scene and to begin rendering: together well inside the test's time-out.
    constexpr auto KEEP_COLLECTING_EVERY = std::chrono::seconds(2);
    constexpr auto HONEST_RESULT_WAIT = std::chrono::seconds(60);
    constexpr auto SLAVES_RENDERING_WAIT = std::chrono::seconds(150);
    std::string const frame = "int image.width = 480\nint image.height = 270\nbool adaptivity.enable = false\n"
                              "int progressive.timeLimit = 0\nint progressive.passLimit = " +
                              std::to_string(PASS_LIMIT) + "\n";
    std::ofstream(folder.path() / "bundled-master.conf") << frame << "int system.numThreads = 2\n" << NORMAL_PRIORITY;
    std::ofstream(folder.path() / "bundled-local.conf") << frame << "int system.numThreads = 8\n" << NORMAL_PRIORITY;
    std::vector<std::string> const slaves = {"127.0.53.32", "127.0.53.33"};
    DrServerProcess const first(server(slaves[0], "127.0.53.0/24"));
    DrServerProcess const second(server(slaves[1], "127.0.53.0/24"));
    ASSERT_TRUE(first.waitUntilListening() && second.waitUntilListening());

    // Links a local process holds on the servers: closed ones on the cores' port, idle masters.
    std::vector<int> held;
    auto const link = [&held](std::string const& address, int const port) {
        int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in target = {};
        target.sin_family = AF_INET;
        target.sin_port = htons(std::uint16_t(port));
        ::inet_pton(AF_INET, address.c_str(), &target.sin_addr);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)), 0) << address << ":" << port;
        held.push_back(fd);
        return fd;
    };
    for (std::string const& address : slaves) {
        for (int i = 0; i < 3; ++i) {
            ::close(link(address, 19667));
            held.pop_back();
        }
        link(address, 19668);
    }

    // The lying slave: its results are an honest slave's copy, forged.
    FakeSlave liar(150);
    std::atomic<bool> liarHasTheScene = false;
    std::thread lying([&] {
        // The master exports and packs the bundled scene first: its link may take a while.
        bool accepted = false;
        for (int attempt = 0; attempt < 18 && !accepted; ++attempt) {
            accepted = liar.accept();
        }
        if (!accepted) {
            return;
        }
        liar.readMessage();
        liar.sendMessage("<TessraDrRemote><HandshakeResponse>ok</HandshakeResponse></TessraDrRemote>");
        liar.readBlob();
        liarHasTheScene = true;
        // A process poses as each server's core while the frame starts.
        for (std::string const& address : slaves) {
            int const posing = link(address, 19667);
            std::string const hello =
                std::string("<TessraDrLocal><HandshakeInit>init</HandshakeInit></TessraDrLocal>") + '\0';
            ::send(posing, hello.data(), hello.size(), MSG_NOSIGNAL);
        }
        // The honest slaves' last results may come after the master's "EndRender". From then on,
        // the liar keeps its own collection open with results the master refuses (each renews the
        // master's wait for a slave's last results) until both honest slaves' copies are kept, and
        // forges the first slave's.
        std::vector<std::filesystem::path> honest;
        bool both = false;
        bool frameEnded = false;
        auto lastResult = Clock::now();
        Clock::time_point deadline = Clock::time_point::max();
        while (!both && Clock::now() < deadline) {
            honest = savedDumps(folder.path() / "saved", slaves[0]);
            both = !honest.empty() && !savedDumps(folder.path() / "saved", slaves[1]).empty();
            pollfd fromMaster = {liar.link, POLLIN, 0};
            if (!frameEnded && ::poll(&fromMaster, 1, 0) == 1) {
                std::string const message = liar.readMessage();
                if (message == "<closed>") {
                    break;
                }
                frameEnded = message == "<TessraDrCommand><Command>EndRender</Command></TessraDrCommand>";
                if (frameEnded) {
                    deadline = Clock::now() + HONEST_RESULT_WAIT;
                }
            }
            if (frameEnded && Clock::now() - lastResult > KEEP_COLLECTING_EVERY) {
                liar.sendDump(std::string("no result"));
                lastResult = Clock::now();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (honest.empty()) {
            return;
        }
        ExrImage const copy = readExrImage(honest.front().string());
        ExrImage passes = copy;
        passes.header.insert(DR_METADATA_NAME, Imf::StringAttribute("0 0 3377699720527872 0"));
        liar.sendDump(writeExrImage(passes));
        for (float const mean : {3e38f, -3e38f}) {
            ExrImage extreme = copy;
            for (auto& [name, values] : extreme.planes) {
                if (name == "R" || name == "G" || name == "B" || name == WEIGHTS_CHANNEL_NAME) {
                    std::fill(values.begin(), values.end(), name == WEIGHTS_CHANNEL_NAME ? 3e38f : mean);
                }
            }
            liar.sendDump(writeExrImage(extreme));
        }
        ExrImage coverage = copy;
        std::fill(coverage.planes.at("A").begin(), coverage.planes.at("A").end(), 1e30f);
        liar.sendDump(writeExrImage(coverage));
        liar.sendMessage("<TessraDrCommand><Command>DumpExr</Command></TessraDrCommand>");
        liar.send(FakeSlave::count(std::uint64_t(1) << 40));
        // A close with the master's "EndRender" still unread would reset the link and drop the
        // results the master has not read yet: the liar ends its side and reads until the master
        // closes.
        ::shutdown(liar.link, SHUT_WR);
        while (liar.readMessage() != "<closed>") {
        }
        liar.closeLink();
    });

    std::string const bundledScene = bundled.string();
    StartedProgram run(TESSRA_STANDALONE_PROGRAM,
                       {bundledScene, "-silent", "-c", "bundled-master.conf", "-drSaveFolder", "saved", "-o",
                        "distributed.exr", "-drSlaves", slaves[0] + "," + slaves[1] + "," + liar.address},
                       folder.path().string(), {"DISPLAY="});
    // The frame ends when the master's own passes and the merged ones reach the pass limit: on a
    // machine whose cores are all taken, the master's own passes could end it while the slaves
    // still read the scene, and they would contribute nothing. So the master is held still from
    // the moment every peer has the scene (the liar read its pack, each server started its core)
    // until both honest cores have begun to render; it holds no peer's upload or result meanwhile.
    Clock::time_point const deadline = Clock::now() + SLAVES_RENDERING_WAIT;
    auto const waitFor = [&deadline](auto const& done) {
        while (!done() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    waitFor([&] { return liarHasTheScene && slaveCoreOf(slaves[0]) > 0 && slaveCoreOf(slaves[1]) > 0; });
    run.signal(SIGSTOP);
    waitFor([&] { return coresRendering(folder.path() / "servers") == 2; });
    run.resume();
    ProgramResult const master = run.wait();
    lying.join();
    for (int const fd : held) {
        ::close(fd);
    }
    ASSERT_EQ(master.exitCode, 0) << master.standardError << master.standardOutput;
    for (std::string const& slave : slaves) {
        std::optional<SlaveCounters> const counters = countersOf(master.standardOutput, slave);
        ASSERT_TRUE(counters.has_value()) << master.standardOutput;
        EXPECT_GE(counters->dumpsMerged, 1) << slave;
    }
    for (std::string const warning :
         {"DR slave 127.0.46.150: a result claimed 3377699720527872 passes",
          "DR error: Accumulating EXR from slave '127.0.46.150' failed.\nThe result was refused: a pixel's weight",
          "DR error: Accumulating EXR from slave '127.0.46.150' failed.\nThe result was refused: an alpha lies "
          "outside"}) {
        EXPECT_NE(master.standardOutput.find(warning), std::string::npos) << warning << "\n" << master.standardOutput;
    }
    EXPECT_LE(mergedPasses(master.standardOutput), PASS_LIMIT) << "statistic 15";

    ProgramResult const local =
        runProgram(TESSRA_STANDALONE_PROGRAM, {bundledScene, "-silent", "-c", "bundled-local.conf", "-o", "local.exr"},
                   folder.path().string(), {"DISPLAY="});
    ASSERT_EQ(local.exitCode, 0) << local.standardError;
    expectSameWithinNoise(distributedImage(), readExrImage((folder.path() / "local.exr").string()));
    EXPECT_TRUE(first.alive() && second.alive());
}

} // namespace
} // namespace Tessra::Testing

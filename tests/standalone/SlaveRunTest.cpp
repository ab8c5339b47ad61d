#include "tests/renderer/distributed/FakeSlave.h"
#include "tests/standalone/DrServerProcess.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Tessra::Testing {
namespace {

auto* const gNetwork = ::testing::AddGlobalTestEnvironment(new PrivateLoopbackNetwork);

constexpr int LOCAL_PORT = 19667;
char const* const L1 = "<TessraDrLocal><HandshakeInit>init</HandshakeInit><CoreVersion>1.0 DailyBuild Dec 13 "
                       "2026</CoreVersion></TessraDrLocal>";
char const* const L3 = "<TessraDrCommand><Command>EndRender</Command></TessraDrCommand>";

int countDumps(std::filesystem::path const& folder) {
    int count = 0;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        std::string const name = entry.path().filename().string();
        count += name.rfind("dump", 0) == 0 && name.size() > 8 && name.substr(name.size() - 4) == ".exr" ? 1 : 0;
    }
    return count;
}

// How long a slave may take to write its first dump: it starts, reads the scene and renders for
// 2 s first, each as many times slower as the build runs.
constexpr auto FIRST_DUMP_WAIT = std::chrono::seconds(30 * TESSRA_TEST_SLOWDOWN);
constexpr auto DUMP_POLL = std::chrono::milliseconds(50);

// A slave program that runs beside the test. A slave renders until its link ends, so the run ends
// the fake server's link before it waits for the program, also where a failed assertion leaves
// the test early: otherwise the program, and with it the test, would never end.
class SlaveProgram {
public:
    SlaveProgram(FakeSlave& server, std::future<ProgramResult> run) : mServer(server), mRun(std::move(run)) {}
    SlaveProgram(SlaveProgram const&) = delete;
    SlaveProgram& operator=(SlaveProgram const&) = delete;
    ~SlaveProgram() {
        if (mRun.valid()) {
            mServer.closeLink();
            mRun.wait();
        }
    }

    // The program's result, once it has ended.
    ProgramResult result() { return mRun.get(); }

private:
    FakeSlave& mServer;
    std::future<ProgramResult> mRun;
};

// TessraStandalone as a slave ("-drSlave") of a fake slave server: a quick scene, small.
class SlaveRunTest : public ::testing::Test {
protected:
    SlaveRunTest() : folder("tessra-slave-run") {
        std::filesystem::create_directories(folder.path() / "dumps");
        std::ofstream(folder.path() / "scene.scn") << DR_TEST_SCENE;
        // Path-valued settings from the master's side name no file on the slave's.
        std::ofstream(folder.path() / "small.conf")
            << "int image.width = 48\nint image.height = 27\n"
            << NORMAL_PRIORITY << "string system.sceneExportPath = " << (folder.path() / "exported" / "scene").string()
            << "\nstring system.sceneReportFile = " << (folder.path() / "report.xml").string() << "\n";
    }

    // The slave's run with small.conf and then the "-c" file `conf`, when one is named.
    SlaveProgram start(FakeSlave& server, std::string const& conf = std::string()) {
        std::vector<std::string> arguments = {(folder.path() / "scene.scn").string(),  "-silent",  "-c",
                                              (folder.path() / "small.conf").string(), "-drSlave", server.address};
        if (!conf.empty()) {
            arguments.insert(arguments.end(), {"-c", (folder.path() / conf).string()});
        }
        return run(server, arguments);
    }
    SlaveProgram run(FakeSlave& server, std::vector<std::string> const& arguments) {
        return SlaveProgram(server, std::async(std::launch::async, [arguments, this] {
                                return runProgram(TESSRA_STANDALONE_PROGRAM, arguments, folder.path().string(),
                                                  {"DISPLAY="});
                            }));
    }
    void handshake(FakeSlave& server) {
        ASSERT_TRUE(server.accept());
        ASSERT_EQ(server.readMessage(), L1);
        server.sendMessage("<TessraDrLocal><HandshakeResponse>ok</HandshakeResponse><DumpFilename>" +
                           (folder.path() / "dumps").string() + "</DumpFilename></TessraDrLocal>");
    }
    bool waitForDumps(int const count) {
        auto const deadline = std::chrono::steady_clock::now() + FIRST_DUMP_WAIT;
        while (countDumps(folder.path() / "dumps") < count) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(DUMP_POLL);
        }
        return true;
    }

    TemporaryFolder folder;
};

TEST_F(SlaveRunTest, DumpsWhileRenderingAndEndsWithEveryBandAtTheEndOfTheFrame) {
    FakeSlave server(111, LOCAL_PORT);
    SlaveProgram slave = start(server);
    handshake(server);
    ASSERT_TRUE(waitForDumps(1)) << "a dump every 2 s while rendering";
    server.sendMessage(L3);
    ProgramResult const result = slave.result();
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_GE(countDumps(folder.path() / "dumps"), 2) << "the final dump follows";
    EXPECT_TRUE(server.masterClosed()) << "the link is closed at the end";
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "exported"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "report.xml"));
}

// A frame that ends while the slave still precomputes its GI, a previsualisation of it in the
// slave's frame buffer, sends no result: nothing there was rendered. Each solver is given far more
// paths or photons than it can trace before the end, which comes as soon as the slave links.
TEST_F(SlaveRunTest, AFrameEndedBeforeItsRenderSendsNoResult) {
    struct Case {
        char const* solver;
        char const* lines;
    } const cases[] = {
        {"radiance cache", "int shading.primarySolver = 1\nfloat gi.radcache.precompDensity = 999\n"},
        {"photon map", "int shading.primarySolver = 2\nint gi.photons.emitted = 100000000\n"},
        {"irradiance cache", "int shading.primarySolver = 5\nfloat gi.radcache.precompDensity = 999\n"},
    };
    FakeSlave server(115, LOCAL_PORT);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.solver);
        std::filesystem::remove_all(folder.path() / "dumps");
        std::filesystem::create_directories(folder.path() / "dumps");
        std::ofstream(folder.path() / "precomputing.conf")
            << "int shading.renderEngine = 2\nbool system.showPrevisualizations = true\n"
            << c.lines;
        SlaveProgram slave = start(server, "precomputing.conf");
        handshake(server);
        server.sendMessage(L3);
        ProgramResult const result = slave.result();
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_EQ(countDumps(folder.path() / "dumps"), 0);
        EXPECT_TRUE(server.masterClosed()) << "the link is closed at the end";
    }
}

TEST_F(SlaveRunTest, ALinkThatDiesCancelsTheRender) {
    FakeSlave server(112, LOCAL_PORT);
    SlaveProgram slave = start(server);
    handshake(server);
    ASSERT_TRUE(waitForDumps(1));
    server.closeLink();
    ProgramResult const result = slave.result();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.standardError.find("link ended before the end of the frame"), std::string::npos)
        << result.standardError;
}

TEST_F(SlaveRunTest, NoServerNoRender) {
    std::vector<std::string> const arguments = {(folder.path() / "scene.scn").string(), "-silent", "-drSlave",
                                                "127.0.46.113"};
    ProgramResult const result = runProgram(TESSRA_STANDALONE_PROGRAM, arguments, folder.path().string(), {"DISPLAY="});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.standardError.find("ERROR: No link to the slave server at 127.0.46.113"), std::string::npos)
        << result.standardError;
}

TEST_F(SlaveRunTest, AFailureBeforeRenderingGoesToTheMaster) {
    FakeSlave server(114, LOCAL_PORT);
    std::vector<std::string> const arguments = {(folder.path() / "missing.scn").string(), "-silent", "-drSlave",
                                                server.address};
    SlaveProgram slave = run(server, arguments);
    handshake(server);
    std::string const message = server.readMessage();
    EXPECT_EQ(message.rfind("<TessraDrMessage>", 0), 0u) << message;
    EXPECT_NE(message.find("missing.scn"), std::string::npos) << message;
    EXPECT_EQ(slave.result().exitCode, 1);
}

} // namespace
} // namespace Tessra::Testing

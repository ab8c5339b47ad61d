#include "renderer/frameBuffer/FbExrNames.h"
#include "renderer/renderers/VcmRenderer.h"
#include "tests/renderer/distributed/FakeSlave.h"
#include "tests/standalone/DrMasterLog.h"
#include "tests/standalone/DrServerProcess.h"
#include "tests/support/ExrImage.h"
#include "tests/support/GreyBoxFiles.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/SameImageWithinNoise.h"
#include "tests/support/ShellQuoted.h"
#include "tests/support/TemporaryFolder.h"

#include <OpenEXR/ImfDoubleAttribute.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace Tessra::Testing {
namespace {

auto* const gNetwork = ::testing::AddGlobalTestEnvironment(new PrivateLoopbackNetwork);

// The grey box at 64 x 64. The master renders for a time, long enough for its slaves to start
// and trace about as much as it does (3 seconds, as many times longer as the build runs slower:
// the slaves' programs start that much slower); the local render that it is held to renders
// enough passes for its noise to be small beside the master's. A VCM batch is one pass (4,096
// light paths), so that the merging modes' first batch, of photons only, takes no time from the
// frame.
constexpr int SIZE = 64;
constexpr std::uint64_t PIXELS = std::uint64_t(SIZE) * SIZE;
constexpr int MASTER_MILLISECONDS = 3000 * TESSRA_TEST_SLOWDOWN;
constexpr char const* FRAME = "int image.width = 64\nint image.height = 64\nint gi.photons.emitted = 4096\n";
std::string const MASTER =
    "int progressive.passLimit = 0\nint progressive.timeLimit = " + std::to_string(MASTER_MILLISECONDS) +
    "\nint system.numThreads = 2\n" + NORMAL_PRIORITY;
std::string const LOCAL = "int progressive.passLimit = 32\nint progressive.timeLimit = 0\nint system.numThreads = 4\n" +
                          std::string(NORMAL_PRIORITY);

// The engines and VCM modes that splat light paths onto the image, and, as controls, engines that
// do not. The controls trace their GI by paths: a cache the slaves precompute first could outlast
// the master's fixed frame on a busy machine and leave them nothing to send.
struct Engine {
    char const* name;
    char const* lines;
    bool splats;
};
constexpr Engine LIGHT_TRACER = {"light tracer", "int shading.renderEngine = 1\n", true};
constexpr Engine ENGINES[] = {
    LIGHT_TRACER,
    {"VCM light tracing", "int shading.renderEngine = 3\nint gi.vcm.mode = 1\n", true},
    {"VCM bidirectional path tracing", "int shading.renderEngine = 3\nint gi.vcm.mode = 4\n", true},
    {"VCM", "int shading.renderEngine = 3\nint gi.vcm.mode = 5\n", true},
    {"progressive", "int shading.renderEngine = 2\nint shading.primarySolver = 0\n", false},
    {"path tracer", "int shading.renderEngine = 0\nint shading.primarySolver = 0\n", false},
};

// The slave servers of these tests, on addresses no other test uses, each on a network of its own
// for discovery.
constexpr char const* FIRST_SLAVE = "127.0.53.51";
constexpr char const* SECOND_SLAVE = "127.0.53.52";
constexpr char const* LATE_SLAVE = "127.0.53.53";
constexpr char const* SLAVES_NETWORK = "127.0.53.0/24";
constexpr int LYING_SLAVE_HOST = 160;
// The workers of each slave's core (the servers' thread count, which a slave's settings put over
// the master's): at most as many chunks are in flight when it dumps, whatever the machine.
constexpr int SLAVE_WORKERS = 2;
// How long the late slave's core waits before it starts: half of the master's frame.
std::string const LATE_START_SECONDS = std::to_string(MASTER_MILLISECONDS / 2 / 1000.);

// The light paths a kept copy of a result says its splats come from; 0 without the count.
double dumpPaths(std::filesystem::path const& dump) {
    ExrImage const image = readExrImage(dump.string());
    auto const* const paths = image.header.findTypedAttribute<Imf::DoubleAttribute>(SPLATTING_PATHS_NAME);
    return paths ? paths->value() : 0.;
}

// A result no renderer of the frame makes: splats of a trillion light paths, a bright beauty, and
// one pixel whose SqrBeauty, a square, is negative. Merged, its paths would darken the image and
// its beauty brighten it.
ExrBytes impossibleResult() {
    ExrImage image;
    image.header = Imf::Header(SIZE, SIZE);
    image.header.insert("tessra.isTessraExr", Imf::IntAttribute(1));
    image.header.insert(SPLATTING_METADATA_NAME, Imf::FloatAttribute(float(double(PIXELS) / 1e12)));
    image.header.insert(SPLATTING_PATHS_NAME, Imf::DoubleAttribute(1e12));
    image.header.insert(DR_METADATA_NAME, Imf::StringAttribute("1000 1000 1 0"));
    std::size_t const count = std::size_t(PIXELS);
    for (std::string const name :
         {"R", "G", "B", "SqrBeauty.R", "SqrBeauty.G", "SqrBeauty.B", "A", WEIGHTS_CHANNEL_NAME, "TESSRA_FB_SPLATTINGR",
          "TESSRA_FB_SPLATTINGG", "TESSRA_FB_SPLATTINGB"}) {
        float const value = name == "A" || name == WEIGHTS_CHANNEL_NAME ? 1.f : 50.f;
        image.planes[name] = std::vector<float>(count, value);
    }
    image.value("SqrBeauty.G", 7, 9) = -1.f;
    return writeExrImage(image);
}

// A master of the grey box and slave servers on loopback.
class DrSplattingRunTest : public ::testing::Test {
protected:
    DrSplattingRunTest() : folder("tessra-dr-splatting") { writeGreyBox(folder.path(), "box.scn"); }

    DrServerProcess::Options server(std::string const& address) const {
        DrServerProcess::Options options;
        options.address = address;
        options.work = (folder.path() / "servers").string();
        options.workingFolder = (folder.path() / address).string();
        std::filesystem::create_directories(options.work);
        std::filesystem::create_directories(options.workingFolder);
        options.network = SLAVES_NETWORK;
        options.threads = SLAVE_WORKERS;
        return options;
    }

    // A server whose slave cores run through a script: its `prelude`, then the core with the
    // server's arguments and `more`.
    DrServerProcess::Options scriptedServer(std::string const& address, std::string const& prelude,
                                            std::string const& more) const {
        std::filesystem::path const script = folder.path() / (address + "-standalone");
        std::ofstream(script) << "#!/bin/sh\n"
                              << prelude << "exec " << shellQuoted(TESSRA_STANDALONE_PROGRAM) << " \"$@\"" << more
                              << "\n";
        ::chmod(script.c_str(), 0700);
        DrServerProcess::Options options = server(address);
        options.standalone = script.string();
        return options;
    }

    // A server whose slave cores start LATE_START_SECONDS after the server runs them.
    DrServerProcess::Options lateServer(std::string const& address) const {
        return scriptedServer(address, "sleep " + LATE_START_SECONDS + "\n", "");
    }

    // A server whose slave cores read the settings file `conf` of the test's folder after the
    // master's.
    DrServerProcess::Options serverReading(std::string const& address, std::string const& conf) const {
        return scriptedServer(address, "", " -c " + shellQuoted((folder.path() / conf).string()));
    }

    // The master's run of the engine with the slaves ("a,b"); its copies of the slaves' results go
    // to "saved" and its report to "report.xml", both made anew.
    ProgramResult renderMaster(Engine const& engine, std::string const& slaves) const {
        std::filesystem::remove_all(folder.path() / "saved");
        std::filesystem::remove(folder.path() / "report.xml");
        std::ofstream(folder.path() / "master.conf")
            << FRAME << MASTER << engine.lines
            << "string system.sceneReportFile = " << (folder.path() / "report.xml").string() << "\n";
        return runProgram(TESSRA_STANDALONE_PROGRAM,
                          {"box.scn", "-silent", "-c", "master.conf", "-drSaveFolder", "saved", "-oR",
                           "distributed.exr", "-drSlaves", slaves},
                          folder.path().string(), {"DISPLAY="});
    }

    ExrImage renderLocal(Engine const& engine) const {
        std::ofstream(folder.path() / "local.conf") << FRAME << LOCAL << engine.lines;
        ProgramResult const result =
            runProgram(TESSRA_STANDALONE_PROGRAM, {"box.scn", "-silent", "-c", "local.conf", "-oR", "local.exr"},
                       folder.path().string(), {"DISPLAY="});
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        return readExrImage((folder.path() / "local.exr").string());
    }

    // Every honest slave's results were merged, and the master's statistics count the slaves' work:
    // for an engine that splats, as many passes as their merged results' light paths make (a pass
    // is a path per pixel), give or take a pass per result (a result counts no more passes than it
    // claims) and, per slave, the passes its workers hold in flight when it dumps: a pass is
    // counted as its last path is traced, and each worker may be inside a chunk of a VCM batch
    // (more paths than a pass) below or above that path. Statistic 2 counts the master's own
    // passes besides.
    void expectSlavesCounted(ProgramResult const& master, Engine const& engine,
                             std::vector<std::string> const& slaves) const {
        double paths = 0.;
        std::size_t results = 0;
        for (std::string const& slave : slaves) {
            std::optional<SlaveCounters> const counters = countersOf(master.standardOutput, slave);
            ASSERT_TRUE(counters.has_value()) << slave << "\n" << master.standardOutput;
            std::vector<std::filesystem::path> const dumps = savedDumps(folder.path() / "saved", slave);
            EXPECT_GE(counters->dumpsMerged, 1) << slave;
            EXPECT_EQ(std::size_t(counters->dumpsMerged), dumps.size()) << slave;
            for (std::filesystem::path const& dump : dumps) {
                paths += dumpPaths(dump);
            }
            results += dumps.size();
        }
        long long const merged = mergedPasses(master.standardOutput);
        EXPECT_GE(merged, 1) << master.standardOutput;
        if (engine.splats) {
            double const passes = paths / double(PIXELS);
            double const inFlight =
                double(slaves.size()) * std::ceil(double(SLAVE_WORKERS * VcmRenderer::CHUNK_SAMPLES) / double(PIXELS));
            double const slack = double(results) + inFlight;
            EXPECT_GE(double(merged), std::floor(passes) - slack) << "passes of " << paths << " light paths";
            EXPECT_LE(double(merged), std::ceil(passes) + slack) << "passes of " << paths << " light paths";
        }
        EXPECT_GT(reportedPasses(folder.path() / "report.xml"), merged);
    }

    TemporaryFolder folder;
};

// Each engine renders the box with two slave servers as it renders it alone: the splats of every
// machine are weighed by all the light paths that made them, and the slaves' passes are counted.
TEST_F(DrSplattingRunTest, TwoSlavesRenderTheImageOfEveryEngineAsOneMachineDoes) {
    DrServerProcess const first(server(FIRST_SLAVE));
    DrServerProcess const second(server(SECOND_SLAVE));
    ASSERT_TRUE(first.waitUntilListening() && second.waitUntilListening());
    for (Engine const& engine : ENGINES) {
        SCOPED_TRACE(engine.name);
        ProgramResult const master = renderMaster(engine, std::string(FIRST_SLAVE) + "," + SECOND_SLAVE);
        ASSERT_EQ(master.exitCode, 0) << master.standardError << master.standardOutput;
        expectSlavesCounted(master, engine, {FIRST_SLAVE, SECOND_SLAVE});
        expectSameImageWithinNoise(readExrImage((folder.path() / "distributed.exr").string()), renderLocal(engine));
    }
}

// A result the frame refuses adds neither its splats nor its light paths nor its passes; the
// honest slaves' still count.
TEST_F(DrSplattingRunTest, ARefusedResultCountsNothing) {
    DrServerProcess const first(server(FIRST_SLAVE));
    DrServerProcess const second(server(SECOND_SLAVE));
    ASSERT_TRUE(first.waitUntilListening() && second.waitUntilListening());
    FakeSlave liar(LYING_SLAVE_HOST);
    std::thread lying([&liar] {
        if (!liar.accept() || liar.readMessage() == "<closed>") {
            return;
        }
        liar.sendMessage("<TessraDrRemote><HandshakeResponse>ok</HandshakeResponse></TessraDrRemote>");
        if (liar.readBlob() == "<closed>") {
            return;
        }
        liar.sendDump(impossibleResult());
        // Until the master ends the frame: a close with its "EndRender" unread would reset the link.
        for (std::string message;
             message != "<closed>" && message != "<TessraDrCommand><Command>EndRender</Command></TessraDrCommand>";) {
            message = liar.readMessage();
        }
        liar.closeLink();
    });
    ProgramResult const master =
        renderMaster(LIGHT_TRACER, std::string(FIRST_SLAVE) + "," + SECOND_SLAVE + "," + liar.address);
    lying.join();
    ASSERT_EQ(master.exitCode, 0) << master.standardError << master.standardOutput;
    EXPECT_NE(
        master.standardOutput.find("DR error: Accumulating EXR from slave '" + liar.address +
                                   "' failed.\nThe result was refused: channel 'SqrBeauty' holds a negative value"),
        std::string::npos)
        << master.standardOutput;
    std::optional<SlaveCounters> const lies = countersOf(master.standardOutput, liar.address);
    ASSERT_TRUE(lies.has_value()) << master.standardOutput;
    EXPECT_EQ(lies->dumpsMerged, 0);
    EXPECT_EQ(lies->passes, 0);
    expectSlavesCounted(master, LIGHT_TRACER, {FIRST_SLAVE, SECOND_SLAVE});
    expectSameImageWithinNoise(readExrImage((folder.path() / "distributed.exr").string()), renderLocal(LIGHT_TRACER));
}

// A VCM batch holds many passes (the default "gi.photons.emitted" makes them 1,220 of this image),
// and a slave's frame ends inside one: the master counts the passes its slaves rendered all the
// same, in every VCM mode that splats.
TEST_F(DrSplattingRunTest, TheSlavesOfVcmCountThePassesOfBatchesTheyDidNotFinish) {
    DrServerProcess const first(server(FIRST_SLAVE));
    DrServerProcess const second(server(SECOND_SLAVE));
    ASSERT_TRUE(first.waitUntilListening() && second.waitUntilListening());
    // Light tracing and BDPT: the merging modes would trace a whole batch of photons first.
    for (Engine const& engine : {Engine{"VCM light tracing, long batches",
                                        "int shading.renderEngine = 3\nint gi.vcm.mode = 1\n"
                                        "int gi.photons.emitted = 5000000\n",
                                        true},
                                 Engine{"VCM BDPT, long batches",
                                        "int shading.renderEngine = 3\nint gi.vcm.mode = 4\n"
                                        "int gi.photons.emitted = 5000000\n",
                                        true}}) {
        SCOPED_TRACE(engine.name);
        ProgramResult const master = renderMaster(engine, std::string(FIRST_SLAVE) + "," + SECOND_SLAVE);
        ASSERT_EQ(master.exitCode, 0) << master.standardError << master.standardOutput;
        expectSlavesCounted(master, engine, {FIRST_SLAVE, SECOND_SLAVE});
    }
}

// Slaves still precomputing their GI when the master's frame ends, a previsualisation of it in
// their frame buffers, add nothing: the image is the master's own, as one machine renders it, and
// nothing is counted. The slaves' caches are given far more paths than they can trace in the
// master's frame, which ends at its pass limit or, with its GI path-traced, at its time limit.
TEST_F(DrSplattingRunTest, SlavesStillPrecomputingAddNothing) {
    DrServerProcess const first(serverReading(FIRST_SLAVE, "slaves.conf"));
    DrServerProcess const second(serverReading(SECOND_SLAVE, "slaves.conf"));
    ASSERT_TRUE(first.waitUntilListening() && second.waitUntilListening());
    std::string const sixteenPasses = "int progressive.passLimit = 16\nint progressive.timeLimit = 0\n";
    struct Case {
        char const* what;
        std::string master;
        char const* slaves;
    } const cases[] = {
        {"a radiance cache on every machine, 16 passes",
         "int shading.primarySolver = 1\nfloat gi.radcache.precompDensity = 0.01\n" + sixteenPasses,
         "float gi.radcache.precompDensity = 999\n"},
        {"slaves precomputing a radiance cache, a master with a time limit", "int shading.primarySolver = 0\n",
         "int shading.primarySolver = 1\nfloat gi.radcache.precompDensity = 999\n"},
        {"slaves precomputing an irradiance cache, 16 passes", "int shading.primarySolver = 0\n" + sixteenPasses,
         "int shading.primarySolver = 5\nfloat gi.radcache.precompDensity = 999\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(folder.path() / "slaves.conf") << "bool system.showPrevisualizations = true\n" << c.slaves;
        std::string const lines = "int shading.renderEngine = 2\n" + c.master;
        Engine const engine{c.what, lines.c_str(), false};
        ProgramResult const master = renderMaster(engine, std::string(FIRST_SLAVE) + "," + SECOND_SLAVE);
        ASSERT_EQ(master.exitCode, 0) << master.standardError << master.standardOutput;
        for (char const* const slave : {FIRST_SLAVE, SECOND_SLAVE}) {
            std::optional<SlaveCounters> const counters = countersOf(master.standardOutput, slave);
            ASSERT_TRUE(counters.has_value()) << slave << "\n" << master.standardOutput;
            EXPECT_EQ(counters->dumpsMerged, 0) << slave;
            EXPECT_EQ(counters->passes, 0) << slave;
            EXPECT_TRUE(savedDumps(folder.path() / "saved", slave).empty()) << slave;
        }
        EXPECT_EQ(mergedPasses(master.standardOutput), 0) << master.standardOutput;
        expectSameImageWithinNoise(readExrImage((folder.path() / "distributed.exr").string()), renderLocal(engine));
    }
}

// A slave that starts rendering well into the master's frame adds the paths it traced, no more:
// the rows of the image hold the master's paths, the other slave's and its own as each band
// merged them.
TEST_F(DrSplattingRunTest, ASlaveThatJoinsLateAddsWhatItTraced) {
    DrServerProcess const first(server(FIRST_SLAVE));
    DrServerProcess const late(lateServer(LATE_SLAVE));
    ASSERT_TRUE(first.waitUntilListening() && late.waitUntilListening());
    ProgramResult const master = renderMaster(LIGHT_TRACER, std::string(FIRST_SLAVE) + "," + LATE_SLAVE);
    ASSERT_EQ(master.exitCode, 0) << master.standardError << master.standardOutput;
    expectSlavesCounted(master, LIGHT_TRACER, {FIRST_SLAVE, LATE_SLAVE});
    double firstPaths = 0.;
    double latePaths = 0.;
    for (std::filesystem::path const& dump : savedDumps(folder.path() / "saved", FIRST_SLAVE)) {
        firstPaths += dumpPaths(dump);
    }
    for (std::filesystem::path const& dump : savedDumps(folder.path() / "saved", LATE_SLAVE)) {
        latePaths += dumpPaths(dump);
    }
    // How many paths each slave traces in its time depends on how the machine shares its cores
    // among the three processes, so the two counts are not compared with each other.
    EXPECT_GT(firstPaths, 0.);
    EXPECT_GT(latePaths, 0.);
    expectSameImageWithinNoise(readExrImage((folder.path() / "distributed.exr").string()), renderLocal(LIGHT_TRACER));
}

} // namespace
} // namespace Tessra::Testing

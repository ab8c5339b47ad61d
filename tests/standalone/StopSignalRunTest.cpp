#include "tests/renderer/distributed/FakeSlave.h"
#include "tests/standalone/DrServerProcess.h"
#include "tests/support/FolderTree.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Tessra::Testing {
namespace {

auto* const gNetwork = ::testing::AddGlobalTestEnvironment(new PrivateLoopbackNetwork);

// Runs of the program stopped by a signal at the first temporary file of what they write. The test
// hook of temporary files stops the program as soon as the temporary file of the named target is
// there and registered; the test sends the signal to each thread of the stopped program and lets it
// go on, so that the signal comes exactly then, before the writer's thread runs on, without waiting
// on time.

constexpr char const* STOP_AT = "TESSRA_TEST_STOP_AT_TEMPORARY=";
// The address that no slave server answers on.
constexpr char const* NO_SLAVE = "127.0.55.1";
// The fake slave servers of the slave runs: their hosts on 127.0.46.0/24, one per test, since the
// tests run in parallel processes, and the slave core's port.
constexpr int SIGNALLED_SERVER_HOST = 170;
constexpr int KILLED_SERVER_HOST = 171;
constexpr int LOCAL_PORT = 19667;
constexpr char const* RUN_CONF = "int image.width = 32\nint image.height = 24\nint progressive.passLimit = 1\n"
                                 "int progressive.timeLimit = 0\n";

// One kind of run and what it writes.
struct Writer {
    char const* name;
    std::vector<std::string> arguments;
    // The file name of the target at whose temporary file the run is signalled, and how many
    // temporary files of that name come before it (the check of an output image as a run starts).
    char const* target;
    int earlier;
    // A slave of the fake slave server, whose dumps go to the folder "dumps".
    bool slave;
};

// The writers; a slave's is one of the fake server on `serverHost`.
std::vector<Writer> writers(int const serverHost) {
    std::vector<std::string> const run = {"scene.scn", "-silent", "-c", "run.conf"};
    auto const with = [&run](std::vector<std::string> const& more) {
        std::vector<std::string> arguments = run;
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };
    std::vector<std::string> const master = with({"-drSlaves", NO_SLAVE, "-o", "images/out.exr"});
    return {
        {"a local run's image", with({"-o", "images/out.png"}), "out.png", 1, false},
        {"a master run's image", master, "out.exr", 1, false},
        {"an export in a master run", master, "export.conf", 0, false},
        {"a local export", with({"-c", "export.conf"}), "scene.conf", 0, false},
        {"a slave's dump", with({"-drSlave", "127.0.46." + std::to_string(serverHost)}), "dump*.exr", 0, true},
    };
}

// The runs work in a folder of their own: the scene and settings at its top, where the program's
// log lands too, and the folders "images", "dumps", "exported" (made by the export) and "tmp" (the
// temporary folder of the runs, where a master packs its scene).
class StopSignalRunTest : public ::testing::Test {
protected:
    StopSignalRunTest() : mFolder("tessra-stop-signal") {
        writeFile(mFolder.path() / "scene.scn", DR_TEST_SCENE);
        writeFile(mFolder.path() / "run.conf", RUN_CONF);
        writeFile(mFolder.path() / "export.conf", "string system.sceneExportPath = exported/scene\n");
        for (char const* const folder : {"images", "dumps", "tmp"}) {
            std::filesystem::create_directories(mFolder.path() / folder);
        }
    }

    // Starts the run, stopped by the test hook at every temporary file of its target; a slave's
    // is answered by `server`.
    std::unique_ptr<StartedProgram> start(Writer const& writer, FakeSlave* const server = nullptr) {
        auto run = std::make_unique<StartedProgram>(
            TESSRA_STANDALONE_PROGRAM, writer.arguments, mFolder.path().string(),
            std::vector<std::string>{"DISPLAY=", "TMPDIR=" + (mFolder.path() / "tmp").string(),
                                     std::string(STOP_AT) + writer.target});
        if (writer.slave) {
            answerSlave(*server);
        }
        return run;
    }

    // The fake server's side of a slave's handshake: its dumps go to "dumps".
    void answerSlave(FakeSlave& server) {
        ASSERT_TRUE(server.accept());
        ASSERT_NE(server.readMessage(), "<closed>");
        server.sendMessage("<TessraDrLocal><HandshakeResponse>ok</HandshakeResponse><DumpFilename>" +
                            (mFolder.path() / "dumps").string() + "</DumpFilename></TessraDrLocal>");
    }

    // Waits until the run stops at the temporary file at which it is signalled; false when it ends
    // before.
    static bool reachTemporary(StartedProgram& run, Writer const& writer) {
        for (int passed = 0; passed < writer.earlier; ++passed) {
            if (!run.waitForStop()) {
                return false;
            }
            run.resume();
        }
        return run.waitForStop();
    }

    // Signals the stopped run and waits for its end.
    static ProgramResult stop(StartedProgram& run, int const signal) {
        run.signalEveryThread(signal);
        run.resume();
        return run.wait();
    }

    TemporaryFolder mFolder;
};

// SIGINT, SIGTERM and SIGHUP at the first temporary file of each writer end the run by the signal
// and leave the folders as they were: no temporary file, no private folder of a master, none of
// the folders an export made. A master registers its private folder before the temporary files of
// its export and its image: one handler removes all.
TEST_F(StopSignalRunTest, AStopSignalLeavesTheFoldersAsTheyWere) {
    FakeSlave server(SIGNALLED_SERVER_HOST, LOCAL_PORT);
    for (Writer const& writer : writers(SIGNALLED_SERVER_HOST)) {
        for (int const signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(writer.name) + ", signal " + std::to_string(signal));
            std::map<std::string, std::string> const before = treeOf(mFolder.path());
            std::unique_ptr<StartedProgram> const run = start(writer, &server);
            ASSERT_TRUE(reachTemporary(*run, writer)) << run->wait().standardError;
            EXPECT_FALSE(temporariesBelow(mFolder.path()).empty());
            ProgramResult const result = stop(*run, signal);
            EXPECT_EQ(result.signal, signal) << result.standardError;
            EXPECT_EQ(temporariesBelow(mFolder.path()), std::vector<std::string>{});
            EXPECT_TRUE(treeOf(mFolder.path()) == before);
        }
    }
}

// What SIGKILL left at the first temporary file of each writer, a master's private folder among
// it, is gone once the next run of the writer has reached the same point.
TEST_F(StopSignalRunTest, WhatSigkillLeftIsRemovedByTheNextRun) {
    FakeSlave server(KILLED_SERVER_HOST, LOCAL_PORT);
    for (Writer const& writer : writers(KILLED_SERVER_HOST)) {
        SCOPED_TRACE(writer.name);
        std::unique_ptr<StartedProgram> const killed = start(writer, &server);
        ASSERT_TRUE(reachTemporary(*killed, writer)) << killed->wait().standardError;
        std::vector<std::string> const left = temporariesBelow(mFolder.path());
        ASSERT_FALSE(left.empty());
        EXPECT_EQ(stop(*killed, SIGKILL).signal, SIGKILL);
        EXPECT_EQ(temporariesBelow(mFolder.path()), left);

        std::unique_ptr<StartedProgram> const next = start(writer, &server);
        ASSERT_TRUE(reachTemporary(*next, writer)) << next->wait().standardError;
        for (std::string const& name : left) {
            EXPECT_FALSE(std::filesystem::exists(mFolder.path() / name)) << name;
        }
        EXPECT_EQ(stop(*next, SIGTERM).signal, SIGTERM);
        EXPECT_EQ(temporariesBelow(mFolder.path()), std::vector<std::string>{});
    }
}

// What a killed run left beside its image goes with the next render there, and nothing else does:
// the user's files and folders whose names only look like the program's (a token of another width, a
// folder of a name the program gives none of its folders, a folder of a staging folder's form that
// holds what the program never puts in one, a temporary file beside its target, as versions before
// the staging folders left one) stay with everything in them.
TEST_F(StopSignalRunTest, ARenderRemovesOnlyWhatTheProgramLeft) {
    Writer const image = writers(KILLED_SERVER_HOST).front();
    std::filesystem::path const images = mFolder.path() / "images";
    std::unique_ptr<StartedProgram> const killed = start(image);
    ASSERT_TRUE(reachTemporary(*killed, image)) << killed->wait().standardError;
    std::vector<std::string> const left = temporariesBelow(images);
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(stop(*killed, SIGKILL).signal, SIGKILL);

    std::map<std::string, std::string> kept = {{"notes.tessra-2024-final.tmp", "the user's notes"},
                                               {"photos.tessra-1-backup.tmp/sub/a.jpg", "a photo"},
                                               {".tessra-1-backup.tmp/sub/a.jpg", "a hidden photo"},
                                               {".tessra-1-backup.tmp/out.png.tessra-1-0000000001.tmp", "kept"},
                                               {"out.png.tessra-1-0.tmp", "an earlier version's"}};
    for (auto const& [name, bytes] : kept) {
        std::filesystem::create_directories((images / name).parent_path());
        writeFile(images / name, bytes);
    }
    kept = treeOf(images);
    for (std::string const& name : left) {
        kept.erase(name);
    }

    ProgramResult const next = runProgram(TESSRA_STANDALONE_PROGRAM, image.arguments, mFolder.path().string(),
                                          {"DISPLAY=", "TMPDIR=" + (mFolder.path() / "tmp").string()});
    EXPECT_EQ(next.exitCode, 0) << next.standardError;
    std::map<std::string, std::string> after = treeOf(images);
    EXPECT_EQ(after.erase("out.png"), 1u);
    EXPECT_TRUE(after == kept);
}

// The temporary files of a live run stay while another run writes into the same folder.
TEST_F(StopSignalRunTest, ALiveRunsTemporaryFilesStay) {
    Writer const image = writers(KILLED_SERVER_HOST).front();
    std::unique_ptr<StartedProgram> const live = start(image);
    ASSERT_TRUE(reachTemporary(*live, image)) << live->wait().standardError;
    std::vector<std::string> const held = temporariesBelow(mFolder.path());
    ASSERT_FALSE(held.empty());

    ProgramResult const other = runProgram(TESSRA_STANDALONE_PROGRAM,
                                           {"scene.scn", "-silent", "-c", "run.conf", "-o", "images/other.png"},
                                           mFolder.path().string(), {"DISPLAY="});
    EXPECT_EQ(other.exitCode, 0) << other.standardError;
    EXPECT_TRUE(std::filesystem::exists(mFolder.path() / "images" / "other.png"));
    EXPECT_EQ(temporariesBelow(mFolder.path()), held);

    EXPECT_EQ(stop(*live, SIGTERM).signal, SIGTERM);
    EXPECT_EQ(temporariesBelow(mFolder.path()), std::vector<std::string>{});
}

} // namespace
} // namespace Tessra::Testing

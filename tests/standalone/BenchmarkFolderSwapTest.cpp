#include "tests/support/FolderTree.h"
#include "tests/support/GreyBoxFiles.h"
#include "tests/support/OtherUsers.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Tessra::Testing {
namespace {

namespace fs = std::filesystem;

// Runs of the benchmark held by the test hook at a step of its first iteration's report, while the
// test, as another user of the temporary folder would, renames the run's private folder aside and
// puts a folder of theirs under its name, holding a report of their own (999,999 M rays per second).

// The name of the first iteration's report, and its steps where the run is held: the checks before
// the render reach "staging" and "temporary" with their dry run, the report's write every step.
constexpr char const* REPORT = "iteration_0_stats.xml";
struct Hold {
    char const* step;
    // Which stop at that step: 1 for the first.
    int stop;
};
constexpr Hold HOLDS[] = {{"staging", 1},   {"staging", 2}, {"temporary", 1},
                          {"temporary", 2}, {"written", 1}, {"synced", 1}};

// The other user's report, and the figure that must not reach the results.
constexpr char const* THEIR_REPORT = "<tessra_report><times><time name='render'>1000</time></times><stats>"
                                     "<stat name='passes'>1</stat><stat name='rays_per_second'>999999000000</stat>"
                                     "</stats></tessra_report>";
constexpr char const* THEIR_FIGURE = "999,999";

// The run's private folder in the temporary folder: its one entry "tessra-benchmark.tessra-...".
fs::path privateFolderIn(fs::path const& temporary) {
    std::vector<fs::path> found;
    for (auto const& entry : fs::directory_iterator(temporary)) {
        if (entry.path().filename().string().rfind("tessra-benchmark.tessra-", 0) == 0) {
            found.push_back(entry.path());
        }
    }
    return found.size() == 1 ? found.front() : fs::path();
}

// Puts another user's folder with their report in place of the private folder, which goes aside.
void swapPrivateFolder(fs::path const& folder, fs::path const& aside) {
    fs::rename(folder, aside);
    fs::create_directory(folder);
    writeFile(folder / REPORT, THEIR_REPORT);
    ASSERT_EQ(::chown((folder / REPORT).c_str(), OTHER_USER, OTHER_USER), 0);
    ASSERT_EQ(::chown(folder.c_str(), OTHER_USER, OTHER_USER), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
}

// Whatever step the swap comes at, the results hold the run's own figures and the other user's
// folder keeps what it held; the run's own folder goes under the name it was renamed to, and nothing
// of the program's temporary entries stays but the other user's folder.
TEST(BenchmarkFolderSwapTest, AFolderPutInThePrivateFoldersPlaceLendsNoFiguresAndLosesNoFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the administrator can make the folders of another user";
    }
    TemporaryFolder const folder("tessra-benchmark-swap");
    writeTexturedGreyBox(folder.path());
    for (Hold const& hold : HOLDS) {
        std::string const tag = std::string(hold.step) + "-" + std::to_string(hold.stop);
        SCOPED_TRACE(tag);
        fs::path const run = folder.path() / tag;
        for (char const* const made : {"out", "home", "tmp"}) {
            fs::create_directories(run / made);
        }
        StartedProgram program(TESSRA_STANDALONE_PROGRAM,
                               {folder.file("box.scn"), "-silent", "-c", folder.file("small.conf"), "-bench"},
                               (run / "out").string(),
                               {"DISPLAY=", "HOME=" + (run / "home").string(), "TMPDIR=" + (run / "tmp").string(),
                                std::string("TESSRA_TEST_STOP_AT_TEMPORARY=") + REPORT,
                                std::string("TESSRA_TEST_STOP_STEPS=") + hold.step});
        for (int stop = 1; stop < hold.stop; ++stop) {
            ASSERT_TRUE(program.waitForStop()) << program.wait().standardError;
            program.resume();
        }
        ASSERT_TRUE(program.waitForStop()) << program.wait().standardError;
        fs::path const privateFolder = privateFolderIn(run / "tmp");
        ASSERT_FALSE(privateFolder.empty());
        swapPrivateFolder(privateFolder, run / "tmp" / "aside");
        std::map<std::string, std::string> const theirs = treeOf(privateFolder);
        do {
            program.resume();
        } while (program.waitForStop());
        ProgramResult const result = program.wait();

        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        std::string const results = readFile(run / "out" / "TessraBenchmarkResult.txt");
        EXPECT_NE(results.find("Rays/Second: "), std::string::npos) << results;
        EXPECT_EQ(results.find(THEIR_FIGURE), std::string::npos) << results;
        EXPECT_EQ(treeOf(privateFolder), theirs);
        struct stat status {};
        EXPECT_TRUE(::stat((privateFolder / REPORT).c_str(), &status) == 0 && status.st_uid == OTHER_USER)
            << "the other user's report is gone or no longer theirs";
        EXPECT_FALSE(fs::exists(run / "tmp" / "aside"));
        EXPECT_EQ(temporariesBelow(run), std::vector<std::string>{privateFolder.lexically_relative(run).string()});
    }
}

} // namespace
} // namespace Tessra::Testing

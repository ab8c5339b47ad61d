#include "base/io/OwnedFolder.h"
#include "base/io/FileOutputStream.h"
#include "base/io/FileReplacement.h"
#include "base/io/TextInputStream.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/FolderTree.h"
#include "tests/support/OtherUsers.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <string>

namespace Tessra {
namespace {

namespace fs = std::filesystem;
using Testing::treeOf;
using Testing::writeFile;

// The variable that names the parent of the folder a child process makes, and the start of the
// folder's name.
constexpr char const* PARENT_VARIABLE = "TESSRA_TEST_OWNED_PARENT";
constexpr char const* SWAP_PREFIX = "swap-test";

fs::path pathOf(Io::OwnedFolder const& folder) {
    return fs::path(folder.path().platformStr().cStr());
}

// This test program, which a test runs again as a child process.
std::string selfProgram() {
    return fs::read_symlink("/proc/self/exe").string();
}

// The folder is private, named in the form of temporary entries for its process, and goes with
// everything in it.
TEST(OwnedFolderTest, TheFolderIsPrivateAndGoesWithItsContent) {
    Testing::TemporaryFolder const parent("tessra-owned");
    fs::path made;
    {
        Io::OwnedFolder const folder(parent.filePath(""), String("tessra-test"));
        made = pathOf(folder);
        EXPECT_TRUE(std::regex_match(
            made.filename().string(),
            std::regex("tessra-test\\.tessra-" + std::to_string(::getpid()) + "-[A-Za-z0-9]{6}\\.tmp")))
            << made;
        EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all);
        fs::create_directories(made / "scene" / "geometry");
        writeFile(made / "scene" / "scene.pack", "pack");
        fs::create_directory_symlink(parent.path(), made / "scene" / "link");
    }
    EXPECT_FALSE(fs::exists(made));
    EXPECT_TRUE(treeOf(parent.path()).empty());
}

// The folder is removed through the descriptor it was opened with as it was made: a link put in
// its place leads the removal nowhere, and what was moved away with the folder is removed there,
// the folder too under the name it was renamed to.
TEST(OwnedFolderTest, ALinkInTheFoldersPlaceDoesNotTurnTheRemovalAside) {
    Testing::TemporaryFolder const parent("tessra-owned");
    fs::create_directories(parent.path() / "decoy");
    writeFile(parent.path() / "decoy" / "precious", "the user's");
    std::string name;
    {
        Io::OwnedFolder folder(parent.filePath(""), String("tessra-test"));
        fs::path const made = pathOf(folder);
        name = made.filename().string();
        writeFile(made / "scene.pack", "pack");
        fs::rename(made, parent.path() / "moved");
        fs::create_directory_symlink(parent.path() / "decoy", made);
        folder.remove();
    }
    std::map<std::string, std::string> const expected = {
        {"decoy", "<folder>"}, {"decoy/precious", "the user's"}, {name, "<link>"}};
    EXPECT_EQ(treeOf(parent.path()), expected);
}

// A path inside the folder leads to the folder made while the object lives: a file replaced and a
// file read by such a path are the folder's, though the folder was renamed aside and another one put
// under its name, which keeps what it held.
TEST(OwnedFolderTest, APathInsideTheFolderLeadsToTheFolderMade) {
    Testing::TemporaryFolder const parent("tessra-owned");
    std::string name;
    {
        Io::OwnedFolder const folder(parent.filePath(""), String("tessra-test"));
        fs::path const made = pathOf(folder);
        name = made.filename().string();
        fs::rename(made, parent.path() / "aside");
        fs::create_directory(made);
        writeFile(made / "report.xml", "theirs");
        FilePath const report = folder.path() / String("report.xml");
        Io::replaceFile(report, [](Io::OutputFile file) {
            Io::FileOutputStream stream(std::move(file));
            stream.write("ours", 4);
            stream.flush();
            stream.close();
        });
        EXPECT_EQ(Io::TextInputStream(report).readAll(), String("ours"));
        EXPECT_EQ(Testing::readFile(parent.path() / "aside" / "report.xml"), "ours");
    }
    std::map<std::string, std::string> const expected = {{name, "<folder>"}, {name + "/report.xml", "theirs"}};
    EXPECT_EQ(treeOf(parent.path()), expected);
}

// The folder made, as a child process of this test makes it: it is held at the test hook's step
// "made", between the making of the folder and its open, and says how its making ended.
TEST(OwnedFolderChildTest, DISABLED_MakesAPrivateFolder) {
    char const* const parent = std::getenv(PARENT_VARIABLE);
    ASSERT_NE(parent, nullptr);
    std::cerr << "made: " << Testing::messageOf([&] {
        Io::OwnedFolder const folder(FilePath(String::fromUtf8(parent)), String(SWAP_PREFIX));
    }) << std::endl;
}

// Another user's folder put in the place of the folder made before the run opened it is neither
// used nor removed: the run refuses it, naming it, and a stop signal meanwhile ends the run
// without removing it or anything in it.
TEST(OwnedFolderTest, AFolderPutInItsPlaceBeforeItIsOpenedIsLeftAsFound) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the administrator can make a folder of another user";
    }
    struct Case {
        char const* name;
        // What the other user's folder holds, and the signal the run takes while it is held.
        std::map<std::string, std::string> theirs;
        int signal;
    };
    Case const cases[] = {
        {"an empty folder", {}, 0},
        {"a folder with a file, and a stop signal", {{"theirs.txt", "their own"}}, SIGTERM},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        Testing::TemporaryFolder const parent("tessra-owned");
        Testing::StartedProgram child(
            selfProgram(),
            {"--gtest_filter=OwnedFolderChildTest.DISABLED_MakesAPrivateFolder", "--gtest_also_run_disabled_tests"},
            std::string(),
            {std::string(PARENT_VARIABLE) + "=" + parent.path().string(),
             "TESSRA_TEST_STOP_AT_TEMPORARY=" + std::string(SWAP_PREFIX) + ".tessra-*", "TESSRA_TEST_STOP_STEPS=made"});
        ASSERT_TRUE(child.waitForStop()) << child.wait().standardError;
        ASSERT_EQ(Testing::temporariesBelow(parent.path()).size(), 1u);
        fs::path const made = parent.path() / Testing::temporariesBelow(parent.path()).front();
        fs::rename(made, parent.path() / "aside");
        fs::create_directory(made);
        for (auto const& [file, bytes] : test.theirs) {
            writeFile(made / file, bytes);
            ASSERT_EQ(::chown((made / file).c_str(), Testing::OTHER_USER, Testing::OTHER_USER), 0);
        }
        ASSERT_EQ(::chown(made.c_str(), Testing::OTHER_USER, Testing::OTHER_USER), 0);
        ASSERT_EQ(::chmod(made.c_str(), 0777), 0);
        if (test.signal != 0) {
            child.signal(test.signal);
        }
        child.resume();
        Testing::ProgramResult const result = child.wait();
        if (test.signal != 0) {
            EXPECT_EQ(result.signal, test.signal) << result.standardError;
        } else {
            // Refused by its owner; on a share that shows every file as one owner, by its mode.
            EXPECT_NE(result.standardError.find("made: Cannot open/read/write file '" + made.string() + "': "),
                      std::string::npos)
                << result.standardError;
        }
        if (!fs::is_directory(made)) {
            ADD_FAILURE() << "the other user's folder was removed";
            continue;
        }
        EXPECT_EQ(treeOf(made), test.theirs);
        struct stat status {};
        ASSERT_EQ(::stat(made.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, Testing::OTHER_USER);
        EXPECT_EQ(status.st_mode & 07777, 0777u);
    }
}

} // namespace
} // namespace Tessra

// Exports into a sticky folder that every user may write, as /tmp, where another user was first to
// make the export's "geometry/" or "assets/", or planted a link under that name to a folder of
// theirs: the administrator's export, whose capabilities the system's own checks let through.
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

namespace Tessra {
namespace {

namespace fs = std::filesystem;
using Testing::OTHER_USER;
using Testing::ProgramResult;

// What another user put under the name of a folder the export shares with other scenes.
struct Case {
    char const* name;
    // "geometry" or "assets".
    char const* shared;
    // A link to a folder of theirs; else the folder itself.
    bool linked;
    // The folder's mode and whether its group is the administrator's.
    mode_t mode;
    bool groupOfThisUser;
    // What the refusal says after the folder's name; empty for an export that goes through.
    std::string refusal;
};

// The scene "box.scn" with a mesh and a texture in the test's folder, beside the sticky folder
// "shared" of the administrator, open to every user.
class SharedExportFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "only the administrator can make the folders and links of another user";
        }
        Testing::writeTexturedGreyBox(mFolder.path());
        Testing::writeFile(mFolder.path() / "export.conf", "string system.sceneExportPath = \"shared/e\"\n");
    }

    // Puts the case's entry of another user into a fresh sticky folder "shared".
    fs::path plant(Case const& test) const {
        fs::remove_all(mFolder.path() / "shared");
        fs::remove_all(mFolder.path() / "theirs");
        fs::create_directory(mFolder.path() / "shared");
        EXPECT_EQ(::chmod(mFolder.file("shared").c_str(), 01777), 0);
        fs::path const theirs = mFolder.path() / (test.linked ? "theirs" : "shared/" + std::string(test.shared));
        fs::create_directory(theirs);
        EXPECT_EQ(::chown(theirs.c_str(), OTHER_USER, test.groupOfThisUser ? ::getegid() : OTHER_USER), 0);
        EXPECT_EQ(::chmod(theirs.c_str(), test.mode), 0);
        if (test.linked) {
            fs::path const link = mFolder.path() / "shared" / test.shared;
            fs::create_directory_symlink(theirs, link);
            EXPECT_EQ(::lchown(link.c_str(), OTHER_USER, OTHER_USER), 0);
        }
        return theirs;
    }

    ProgramResult exportScene() const {
        return Testing::runProgram(TESSRA_STANDALONE_PROGRAM, {"box.scn", "-silent", "-c", "export.conf"},
                                   mFolder.path().string(), {"DISPLAY="});
    }

    Testing::TemporaryFolder const mFolder{"tessra-shared-export-folder"};
};

// Another user's "geometry/" or "assets/" open to every user, or their link in its place, is refused
// before the scene is set up, naming the folder and that user, and nothing is written: not into
// their folder, not beside it. Shared with a group of the administrator's and closed to other users,
// as a project folder is, another user's folder takes the scene's own folder, which is the
// administrator's.
TEST_F(SharedExportFolderTest, AnotherUsersSharedFolderIsTakenOnlyWhereTheirGroupSharesIt) {
    std::string const owner = "belongs to " + Testing::ownerNamed(OTHER_USER);
    std::string const openToEveryUser = "': it belongs to " + Testing::ownerNamed(OTHER_USER) + " (mode 0777, group " +
                                        std::to_string(OTHER_USER) + ")";
    std::string const planted = "' is not followed: it lies in 'shared', a sticky folder that every user may write, "
                                "and " +
                                owner;
    Case const cases[] = {
        {"their geometry folder, open to every user", "geometry", false, 0777, false, openToEveryUser},
        {"their link to a geometry folder of theirs", "geometry", true, 0777, false, planted},
        {"their assets folder, open to every user", "assets", false, 0777, false, openToEveryUser},
        {"their link to an assets folder of theirs", "assets", true, 0777, false, planted},
        {"their geometry folder, shared with the administrator's group", "geometry", false, 02775, true, ""},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        fs::path const theirs = plant(test);
        std::map<std::string, std::string> const before = Testing::treeOf(mFolder.path());
        ProgramResult const result = exportScene();
        std::string const shown = "shared/" + std::string(test.shared);
        if (test.refusal.empty()) {
            ASSERT_EQ(result.exitCode, 0) << result.standardError;
            struct stat status {};
            ASSERT_EQ(::stat((theirs / "e").c_str(), &status), 0);
            EXPECT_EQ(status.st_uid, ::geteuid());
            EXPECT_TRUE(fs::is_regular_file(mFolder.path() / "shared/e.scn"));
            continue;
        }
        EXPECT_EQ(result.exitCode, 1);
        std::string const refused =
            test.linked ? "The link '" + shown + test.refusal : "Cannot open/read/write file '" + shown + test.refusal;
        EXPECT_NE(result.standardError.find("ERROR: " + refused), std::string::npos) << result.standardError;
        EXPECT_EQ(result.standardOutput.find("Exporting scene"), std::string::npos) << result.standardOutput;
        EXPECT_EQ(Testing::treeOf(mFolder.path()), before);
    }
}

} // namespace
} // namespace Tessra

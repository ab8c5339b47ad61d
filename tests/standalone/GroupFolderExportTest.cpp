// Scenes exported by two users into one project folder that their group shares (mode 2775, both
// users in the group, umask 002): the fake users of tests/support/OtherUsers.h run the program,
// which only the administrator can start as them.
#include "base/image/Image.h"
#include "base/io/FilePath.h"
#include "base/system/GroupMembers.h"
#include "tests/renderer/shaders/imageTexture/TextureImages.h"
#include "tests/support/FolderTree.h"
#include "tests/support/GreyBoxFiles.h"
#include "tests/support/OtherUsers.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/RenderPriority.h"
#include "tests/support/RestrictedRuns.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/UmaskSetting.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace Tessra {
namespace {

namespace fs = std::filesystem;
using Testing::ProgramResult;

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

// The umask of a team that shares its folders with its group.
constexpr mode_t GROUP_UMASK = 002;
// The project folder: its group may add entries, and its new entries take its group.
constexpr mode_t PROJECT_MODE = 02775;

// One member of the project's group: the folder the member works in and has as home.
struct Member {
    uid_t user;
    char const* name;
};

// The first member owns the project folder.
constexpr Member FIRST{Testing::FOLDER_OWNER, "first"};
constexpr Member SECOND{Testing::OTHER_USER, "second"};

// The project folder "project" of the first member and the group, and the scenes "one" and "two",
// each with a mesh and a texture of its own, in the test's folder; each member's own folder.
class GroupFolderExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::optional<gid_t> const group = Testing::groupOfAnotherUser();
        if (!group) {
            GTEST_SKIP() << "the databases give no group that holds another user";
        }
        mGroup = *group;
        for (Member const& member : {FIRST, SECOND}) {
            Testing::RunPrefix const run = runAs(member);
            if (!run.available()) {
                GTEST_SKIP() << run.unavailable;
            }
            fs::create_directory(mFolder.path() / member.name);
            ASSERT_EQ(::chown(mFolder.file(member.name).c_str(), member.user, member.user), 0);
            ASSERT_EQ(::chmod(mFolder.file(member.name).c_str(), 0700), 0);
        }
        fs::create_directory(mFolder.path() / "project");
        ASSERT_EQ(::chown(mFolder.file("project").c_str(), FIRST.user, mGroup), 0);
        ASSERT_EQ(::chmod(mFolder.file("project").c_str(), PROJECT_MODE), 0);
        for (auto const& [scene, shade] : {std::pair{"one", 90}, std::pair{"two", 160}}) {
            std::string const name(scene);
            std::ofstream(mFolder.path() / (name + ".obj")) << Testing::GREY_BOX_MESH;
            Testing::writeBytes(mFolder.file(name + ".tga"), Testing::greyTga(2, 2, [shade](int const x, int const y) {
                                    return shade + 30 * x + y;
                                }));
            std::ofstream(mFolder.path() / (name + ".scn"))
                << "<scene><environment>0.8 0.9 1</environment><camera class='perspective'><origin>0 -0.95 0"
                   "</origin><target>0 0 0</target><roll>0 0 1</roll></camera><geometryGroup><object class='file'>"
                << name << ".obj</object><instance>" << Testing::GREY_BOX_TRANSFORM
                << "<material class='native'><diffuse><map class='texture'><image>" << name
                << ".tga</image></map></diffuse></material></instance></geometryGroup></scene>";
        }
        std::ofstream(mFolder.path() / "small.conf")
            << "int image.width = 24\nint image.height = 16\n"
               "int progressive.passLimit = 1\nint shading.primarySolver = 0\n"
            << Testing::NORMAL_PRIORITY;
    }

    // The member, whose own group is a group of the member's alone, in the project's group too.
    Testing::RunPrefix runAs(Member const& member) const {
        return Testing::runAsUser(member.user, member.user, {mGroup});
    }

    // The member exports `scene` into the project folder as "project/<scene>", from the member's
    // own folder and home, under the team's umask.
    ProgramResult exportAs(Member const& member, std::string const& scene) const {
        std::string const settings = mFolder.file(std::string(member.name) + "-" + scene + ".conf");
        std::ofstream(settings) << "string system.sceneExportPath = \"" << mFolder.file("project/" + scene) << "\"\n";
        Testing::UmaskSetting const team(GROUP_UMASK);
        std::vector<std::string> const command =
            runAs(member).around(TESSRA_STANDALONE_PROGRAM, {mFolder.file(scene + ".scn"), "-silent", "-c",
                                                             mFolder.file("small.conf"), "-c", settings});
        return Testing::runProgram(command.front(), std::vector<std::string>(command.begin() + 1, command.end()),
                                   mFolder.file(member.name), {"DISPLAY=", "HOME=" + mFolder.file(member.name)});
    }

    uid_t ownerOf(std::string const& name) const {
        struct stat status {};
        return ::lstat(mFolder.file(name).c_str(), &status) == 0 ? status.st_uid : uid_t(-1);
    }

    Testing::TemporaryFolder const mFolder{"tessra-group-folder-export"};
    gid_t mGroup = 0;
};

// Two members export different scenes into the folder they share: both succeed, each scene renders
// from its export, the folders that the scenes share there take the members' umask so that either
// may add to them, and each scene's own folders belong to the member who exported it. The folder's
// group holds another user, as a group holding both members shows to each.
TEST_F(GroupFolderExportTest, TwoMembersExportTheirScenesIntoTheFolderTheyShare) {
    ASSERT_TRUE(Detail::groupHoldsOtherUsers(mGroup, FIRST.user));
    ASSERT_TRUE(Detail::groupHoldsOtherUsers(mGroup, SECOND.user));
    for (auto const& [member, scene] : {std::pair{FIRST, "one"}, std::pair{SECOND, "two"}}) {
        SCOPED_TRACE(member.name);
        ProgramResult const exported = exportAs(member, scene);
        ASSERT_EQ(exported.exitCode, 0) << exported.standardError;
    }
    for (char const* const shared : {"project/geometry", "project/assets"}) {
        SCOPED_TRACE(shared);
        struct stat status {};
        ASSERT_EQ(::stat(mFolder.file(shared).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0777 & ~GROUP_UMASK);
        EXPECT_EQ(status.st_gid, mGroup);
    }
    for (auto const& [member, scene] : {std::pair{FIRST, "one"}, std::pair{SECOND, "two"}}) {
        SCOPED_TRACE(scene);
        std::string const name(scene);
        EXPECT_EQ(ownerOf("project/geometry/" + name), member.user);
        EXPECT_EQ(ownerOf("project/assets/" + name), member.user);
        EXPECT_EQ(ownerOf("project/" + name + ".scn"), member.user);
        ProgramResult const rendered =
            Testing::runProgram(TESSRA_STANDALONE_PROGRAM, {"project/" + name + ".scn", "-silent", "-o", name + ".png"},
                                mFolder.path().string(), {"DISPLAY="});
        EXPECT_EQ(rendered.exitCode, 0) << rendered.standardError;
        Image const image(mFolder.filePath(name + ".png"), ImageFormat::FROM_FILE_NAME);
        EXPECT_EQ(image.descriptor().width, 24);
    }
}

// A member's export of a scene whose folders another member's export made is refused before
// anything is written, naming the folder, whose it is and why, and not as a folder the run makes:
// the other member's files keep their bytes.
TEST_F(GroupFolderExportTest, AnExportOverAnotherMembersSceneIsRefusedNamingItsOwner) {
    ProgramResult const first = exportAs(FIRST, "one");
    ASSERT_EQ(first.exitCode, 0) << first.standardError;
    std::map<std::string, std::string> const before = Testing::treeOf(mFolder.path() / "project");
    ProgramResult const second = exportAs(SECOND, "one");
    EXPECT_EQ(second.exitCode, 1);
    std::string const& message = second.standardError;
    bool const namesAFolderOfTheScene = message.find("project/geometry/one") != std::string::npos ||
                                        message.find("project/assets/one") != std::string::npos;
    EXPECT_TRUE(namesAFolderOfTheScene) << message;
    EXPECT_NE(message.find("belongs to " + Testing::ownerNamed(FIRST.user)), std::string::npos) << message;
    EXPECT_EQ(message.find("this run makes"), std::string::npos) << message;
    EXPECT_EQ(Testing::treeOf(mFolder.path() / "project"), before);
}

} // namespace
} // namespace Tessra

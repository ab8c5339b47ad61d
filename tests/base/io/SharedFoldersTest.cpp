#include "base/io/HeldName.h"
#include "base/io/StagedFiles.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/FolderTree.h"
#include "tests/support/OtherUsers.h"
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
using Testing::FOLDER_OWNER;
using Testing::messageOf;
using Testing::OTHER_USER;

// What stands under the shared folder's name ("geometry") in a sticky folder every user may write,
// as /tmp, of another owner: a folder, or a link to one.
struct Case {
    char const* name;
    // The owner of the folder, its group (none for the owner's own) and mode.
    uid_t owner;
    bool groupOfThisUser;
    mode_t mode;
    // The owner of a link "geometry" to the folder, which then lies beside the sticky folder; none
    // for the folder itself under the name.
    bool linked;
    uid_t linkOwner;
    // Whether the scene's own folder is made in it; else the refusal, its text after the folder's
    // path.
    bool taken;
    std::string refusal;
};

std::string const NOT_SHARED =
    ", and a folder that several users' files share is written into only where it is this user's own, or shared with "
    "a group of this user's: that group may write in it, and other users may not";

// The folders that several users' sets share ("geometry/" of an export) are taken where they are
// this user's own, whatever their mode, or another user's shared with a group of this user's; any
// other folder of another user, and a link another user may have planted in their place, is refused
// by name, naming its owner, and nothing is made in it.
TEST(SharedFoldersTest, ASharedFolderIsTakenOnlyWhereItIsTheUsersOwnOrSharedWithTheUsersGroup) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the administrator can give folders and links to other users";
    }
    std::string const other = Testing::ownerNamed(OTHER_USER);
    Case const cases[] = {
        {"the user's own, open to every user", ::geteuid(), false, 0777, false, 0, true, ""},
        {"another user's, shared with a group of the user's", OTHER_USER, true, 02775, false, 0, true, ""},
        {"another user's, open to every user", OTHER_USER, false, 0777, false, 0, false,
         "': it belongs to " + other + " (mode 0777, group " + std::to_string(OTHER_USER) + ")" + NOT_SHARED},
        {"another user's, open to a group the user is not in", OTHER_USER, false, 0775, false, 0, false,
         "': it belongs to " + other + " (mode 0775, group " + std::to_string(OTHER_USER) + ")" + NOT_SHARED},
        {"another user's, shared with the user's group and every user", OTHER_USER, true, 0777, false, 0, false,
         "': it belongs to " + other + " (mode 0777, group " + std::to_string(::getegid()) + ")" + NOT_SHARED},
        {"the user's own, through another user's link", ::geteuid(), false, 0755, true, OTHER_USER, false, ""},
        {"the user's own, through the sticky folder owner's link", ::geteuid(), false, 0755, true, FOLDER_OWNER, true,
         ""},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        Testing::TemporaryFolder const folder("tessra-shared-folders");
        fs::path const sticky = folder.path() / "sticky";
        fs::create_directory(sticky);
        ASSERT_EQ(::chown(sticky.c_str(), FOLDER_OWNER, FOLDER_OWNER), 0);
        ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
        fs::path const shared = test.linked ? folder.path() / "theirs" : sticky / "geometry";
        fs::create_directory(shared);
        ASSERT_EQ(::chown(shared.c_str(), test.owner, test.groupOfThisUser ? ::getegid() : test.owner), 0);
        ASSERT_EQ(::chmod(shared.c_str(), test.mode), 0);
        if (test.linked) {
            fs::create_directory_symlink(shared, sticky / "geometry");
            ASSERT_EQ(::lchown((sticky / "geometry").c_str(), test.linkOwner, test.linkOwner), 0);
        }
        std::map<std::string, std::string> const before = Testing::treeOf(folder.path());

        Io::HeldFolder const top = Io::HeldFolder::walked(folder.filePath("sticky"), folder.filePath("sticky"));
        Io::StagedFiles files;
        Io::HeldFolder made;
        std::string const message = messageOf([&] {
            ASSERT_TRUE(files.makeFolders(top, FilePath(String("geometry")), FilePath(String("e")), made));
            files.commit();
        });
        if (test.taken) {
            EXPECT_EQ(message, "<no exception>");
            struct stat status {};
            ASSERT_EQ(::stat((shared / "e").c_str(), &status), 0);
            EXPECT_EQ(status.st_uid, ::geteuid());
            continue;
        }
        std::string const named = folder.file("sticky/geometry");
        EXPECT_EQ(message, test.linked
                               ? "The link '" + named + "' is not followed: it lies in '" + folder.file("sticky") +
                                     "', a sticky folder that every user may write, and belongs to " + other +
                                     ", neither this user nor the folder's owner, so another user may have "
                                     "planted it; remove it or choose another name"
                               : "Cannot open/read/write file '" + named + test.refusal);
        EXPECT_EQ(Testing::treeOf(folder.path()), before);
    }
}

} // namespace
} // namespace Tessra

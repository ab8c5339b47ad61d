#include "base/io/FolderOwnership.h"
#include "base/io/DataFolder.h"
#include "base/io/Descriptor.h"
#include "base/io/StagedFiles.h"
#include "tests/base/system/ScopedEnvironment.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/OtherUsers.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <pwd.h>
#include <string>
#include <vector>

namespace Tessra {
namespace {

namespace fs = std::filesystem;
using Testing::messageOf;
using Testing::readFile;
using Testing::writeFile;

// A shared folder open to every user and sticky, as /tmp, in which a run makes folders for itself,
// and a file of the user's own beside it, which what another user planted there links to.
class FolderOwnershipTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(shared());
        ASSERT_EQ(::chmod(shared().c_str(), 01777), 0);
        writeFile(mine(), "the user's own");
    }

    fs::path shared() const { return mFolder.path() / "shared"; }
    fs::path mine() const { return mFolder.path() / "mine.txt"; }
    FilePath sharedPath() const { return FilePath(String::fromUtf8(shared().string().c_str())); }

    // A folder in the shared folder (in folders of the user's own, mode 0755), with a link in it
    // under `linkName` to the user's file, given with the link to `owner`, with `mode`.
    void plant(std::string const& folder, std::string const& linkName, uid_t const owner, mode_t const mode) const {
        fs::create_directories(shared() / folder);
        for (fs::path path = (shared() / folder).parent_path(); path != shared(); path = path.parent_path()) {
            ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
        }
        fs::create_symlink(mine(), shared() / folder / linkName);
        ASSERT_EQ(::chmod((shared() / folder).c_str(), mode), 0);
        if (owner != ::geteuid()) {
            ASSERT_EQ(::lchown((shared() / folder / linkName).c_str(), owner, owner), 0);
            ASSERT_EQ(::chown((shared() / folder).c_str(), owner, owner), 0);
        }
    }

    Testing::TemporaryFolder mFolder{"tessra-ownership"};
};

// Folders a run makes for itself, made first by another user or open to other users' writes, are
// refused by name before anything is written through them: the export's geometry and assets
// folders, and the data folder of a user without a home. What was planted stays as it was, and so
// does the user's file it links to.
TEST_F(FolderOwnershipTest, ARunsOwnFolderThatIsNotItsOwnIsRefusedByName) {
    using Testing::OTHER_USER;
    // A home that does not resolve: the data folder lies in the temporary folder.
    auto const inDataFolder = [&](std::function<void()> const& action) {
        Testing::ScopedEnvironment const home("HOME", "/nonexistent-home-of-the-test");
        Testing::ScopedEnvironment const temporary("TMPDIR", shared().c_str());
        action();
    };
    // A scene's own folder "e" in the export's shared folder `kind`, as the export makes it.
    auto const exportFolders = [&](char const* const kind) {
        Io::StagedFiles files;
        Io::HeldFolder made;
        EXPECT_TRUE(files.makeFolders(sharedPath() / String(kind), FilePath(String("e")), made));
        files.commit();
    };
    uid_t const self = ::geteuid();
    // The data folder of a user without a home, in the temporary folder under a name of the user's own.
    std::string const dataFolder = ".tessrarenderer-" + std::to_string(self);
    struct Case {
        char const* name;
        // The planted folder, the user that owns it and its mode.
        std::string folder;
        uid_t owner;
        mode_t mode;
        std::function<void()> run;
        // The folder named and why.
        std::string refused;
        std::string why;
    };
    // Why a folder is refused: its owner and mode, and that others may write it where it is the user's.
    std::string const other = "it belongs to " + Testing::ownerNamed(OTHER_USER);
    std::string const own = "it belongs to " + Testing::ownerNamed(self) + " and other users may write in it";
    Case const cases[] = {
        {"another user's geometry folder", "geometry/e", OTHER_USER, 0777, [&] { exportFolders("geometry"); },
         "geometry/e", other + " (mode 0777)"},
        {"another user's scene folder in the user's assets folder", "assets/e", OTHER_USER, 0755,
         [&] { exportFolders("assets"); }, "assets/e", other + " (mode 0755)"},
        {"the user's own geometry folder that every user may write", "geometry/e", self, 0777,
         [&] { exportFolders("geometry"); }, "geometry/e", own + " (mode 0777)"},
        {"the user's own geometry folder that a group of other users may write", "geometry/e", self, 0775,
         [&] { exportFolders("geometry"); }, "geometry/e", own + " (mode 0775)"},
        {"another user's data folder without a home", dataFolder, OTHER_USER, 0700,
         [&] { inDataFolder([] { Io::makeDataFolder(); }); }, dataFolder, other + " (mode 0700)"},
        {"the same judged before a render", dataFolder, OTHER_USER, 0755,
         [&] { inDataFolder([] { Io::checkDataFolder(); }); }, dataFolder, other + " (mode 0755)"},
        {"the user's own data folder that every user may write", dataFolder, self, 0777,
         [&] { inDataFolder([] { Io::makeDataFolder(); }); }, dataFolder, own + " (mode 0777)"},
    };
    std::vector<std::string> skipped;
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        // A folder its group may write, but not every user, belongs to a group of another account:
        // the user's own group, which umask 002 lets write, holds no one else.
        bool const groupWrites = (test.mode & (S_IWGRP | S_IWOTH)) == S_IWGRP;
        passwd const* const otherAccount = ::getpwnam("nobody");
        if ((test.owner != self || groupWrites) && (self != 0 || (groupWrites && otherAccount == nullptr))) {
            skipped.push_back(test.name);
            continue;
        }
        fs::remove_all(shared() / fs::path(test.folder).begin()->string());
        std::string const linkName = "geomGroup0.tgeo";
        plant(test.folder, linkName, test.owner, test.mode);
        if (groupWrites) {
            ASSERT_EQ(::chown((shared() / test.folder).c_str(), test.owner, otherAccount->pw_gid), 0);
        }
        std::string const message = messageOf(test.run);
        EXPECT_EQ(message, "Cannot open/read/write file '" + (shared() / test.refused).string() + "': " + test.why +
                               ", and the run writes its files only into a folder of its own, writable by its "
                               "owner alone");
        fs::path const link = shared() / test.folder / linkName;
        EXPECT_EQ(fs::read_symlink(link), mine());
        struct stat status {};
        ASSERT_EQ(::lstat(link.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, test.owner);
        ASSERT_EQ(::lstat((shared() / test.folder).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, test.mode);
        EXPECT_EQ(readFile(mine()), "the user's own");
    }
    if (!skipped.empty()) {
        GTEST_SKIP() << "only the administrator can give folders to another user or group; not run: " << skipped.size()
                     << " cases, the first \"" << skipped.front() << "\"";
    }
}

// A refusal names the folder it judged, with its owner and mode, where that is not the file the run
// writes through it, as a staging folder is not the image it stages.
TEST_F(FolderOwnershipTest, ARefusalNamesTheFolderItJudged) {
    fs::create_directory(shared() / "staging");
    ASSERT_EQ(::chmod((shared() / "staging").c_str(), 0777), 0);
    Io::Detail::Descriptor const parent(::open(shared().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    Io::Detail::Descriptor const staging(::open((shared() / "staging").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    FilePath const image = sharedPath() / String("out.png");
    EXPECT_EQ(messageOf([&] {
                  Io::refuseForeignFolder(staging.get(), parent.get(), image, Io::FolderOrigin::MADE_BY_THIS_RUN,
                                          sharedPath() / String("staging"));
              }),
              "Cannot open/read/write file '" + (shared() / "out.png").string() + "': the folder '" +
                  (shared() / "staging").string() + "' belongs to " + Testing::ownerNamed(::geteuid()) +
                  " and other users may write in it (mode 0777), and a folder this run makes for itself must be its "
                  "own, writable by its owner alone");
}

// A link of another user in the place of a folder the run makes for itself is not followed, in a
// sticky folder or not, and the folder it leads to stays as it was; the user's own link is followed
// to the user's own folder.
TEST_F(FolderOwnershipTest, OnlyTheUsersOwnLinkIsFollowedToAFolderOfItsOwn) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the administrator can plant a link owned by another user";
    }
    fs::create_directories(mFolder.path() / "elsewhere");
    ASSERT_EQ(::chmod((mFolder.path() / "elsewhere").c_str(), 0755), 0);
    fs::create_directories(shared() / "geometry");
    ASSERT_EQ(::chmod((shared() / "geometry").c_str(), 0755), 0);
    fs::create_directory_symlink(mFolder.path() / "elsewhere", shared() / "geometry" / "e");
    ASSERT_EQ(::lchown((shared() / "geometry" / "e").c_str(), Testing::OTHER_USER, Testing::OTHER_USER), 0);
    Io::StagedFiles refused;
    Io::HeldFolder made;
    EXPECT_EQ(messageOf([&] { refused.makeFolders(sharedPath() / String("geometry"), FilePath(String("e")), made); }),
              "Cannot open/read/write file '" + (shared() / "geometry/e").string() + "': it is a link of " +
                  Testing::ownerNamed(Testing::OTHER_USER) +
                  ", and the run writes its files only into a folder of its own, writable by its owner alone");
    EXPECT_TRUE(fs::is_empty(mFolder.path() / "elsewhere"));

    ASSERT_EQ(::lchown((shared() / "geometry" / "e").c_str(), ::geteuid(), ::getegid()), 0);
    Io::StagedFiles followed;
    EXPECT_TRUE(followed.makeFolders(sharedPath() / String("geometry"), FilePath(String("e/inner")), made));
    followed.commit();
    EXPECT_TRUE(fs::is_directory(mFolder.path() / "elsewhere" / "inner"));
}

// Under a umask that lets the group write (002), the folders a run makes for itself are still its
// own alone: a scene's export folder comes out 0755 and a second export takes it, and a new data
// folder without a home is private (0700); the export's "geometry/", shared by every scene, is made
// as the umask shares it.
TEST_F(FolderOwnershipTest, FoldersARunMakesAreItsOwnWhateverTheUmask) {
    mode_t const previous = ::umask(002);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Io::StagedFiles files;
        Io::HeldFolder made;
        EXPECT_TRUE(files.makeFolders(sharedPath() / String("geometry"), FilePath(String("e")), made));
        files.commit();
    }
    {
        Testing::ScopedEnvironment const home("HOME", "/nonexistent-home-of-the-test");
        Testing::ScopedEnvironment const temporary("TMPDIR", shared().c_str());
        EXPECT_EQ(messageOf([] { Io::makeDataFolder(); }), "<no exception>");
        EXPECT_EQ(messageOf([] { Io::makeDataFolder(); }), "<no exception>");
    }
    ::umask(previous);
    struct stat status {};
    std::string const dataFolder = ".tessrarenderer-" + std::to_string(::geteuid());
    for (auto const& [folder, mode] :
         {std::pair<std::string, mode_t>{"geometry", 0775}, {"geometry/e", 0755}, {dataFolder, 0700}}) {
        SCOPED_TRACE(folder);
        ASSERT_EQ(::stat((shared() / folder).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
    }
}

} // namespace
} // namespace Tessra

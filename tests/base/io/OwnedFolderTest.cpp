#include "base/io/OwnedFolder.h"
#include "tests/support/FolderTree.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

namespace Tessra {
namespace {

namespace fs = std::filesystem;
using Testing::treeOf;
using Testing::writeFile;

fs::path pathOf(Io::OwnedFolder const& folder) {
    return fs::path(folder.path().platformStr().cStr());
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
// its place leads the removal nowhere, and what was moved away with the folder is removed there.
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
        {"decoy", "<folder>"}, {"decoy/precious", "the user's"}, {"moved", "<folder>"}, {name, "<link>"}};
    EXPECT_EQ(treeOf(parent.path()), expected);
}

} // namespace
} // namespace Tessra

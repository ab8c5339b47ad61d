#include "base/io/OwnedFolder.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace Tessra {
namespace {

namespace fs = std::filesystem;
using Testing::TemporaryFolder;
using Testing::writeFile;

std::vector<std::string> namesIn(fs::path const& folder) {
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The number of a process that has ended.
pid_t endedProcess() {
    pid_t const child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// The folder is private, named for its process, held while it lives, and goes with everything in it.
TEST(OwnedFolderTest, TheFolderIsPrivateAndGoesWithItsContent) {
    TemporaryFolder const parent("tessra-owned");
    fs::path made;
    {
        Io::OwnedFolder const folder(parent.filePath(""), String("tessra-test"));
        made = fs::path(folder.path().platformStr().cStr());
        EXPECT_TRUE(std::regex_match(made.filename().string(),
                                     std::regex("tessra-test-" + std::to_string(::getpid()) + "-[A-Za-z0-9]{6}")))
            << made;
        EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all);
        int const other = ::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the folder is held";
        ::close(other);
        fs::create_directories(made / "scene");
        writeFile(made / "scene" / "scene.pack", "pack");
    }
    EXPECT_FALSE(fs::exists(made));
    EXPECT_EQ(namesIn(parent.path()), std::vector<std::string>{});
}

// Of the folders named with the prefix, only those whose process has ended and that no process holds
// are removed; links, files, other users' folders and other names stay.
TEST(OwnedFolderTest, OnlyFoldersOfEndedProcessesAreRemoved) {
    TemporaryFolder const parent("tessra-owned");
    std::string const ended = std::to_string(endedProcess());
    std::string const running = std::to_string(::getppid());
    std::vector<std::string> const removed = {"tessra-test-" + ended + "-abcdef"};
    std::vector<std::string> kept = {"tessra-test-" + running + "-abcdef", "tessra-test-" + ended + "-helddd",
                                     "tessra-other-" + ended + "-abcdef", "tessra-test-12ab-abcdef"};
    for (auto const& names : {removed, kept}) {
        for (std::string const& name : names) {
            fs::create_directories(parent.path() / name);
            writeFile(parent.path() / name / "scene.pack", "pack");
        }
    }
    // A run of another process namespace holds its folder.
    int const holder =
        ::open((parent.path() / ("tessra-test-" + ended + "-helddd")).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    fs::create_directories(parent.path() / "target");
    fs::create_directory_symlink(parent.path() / "target", parent.path() / ("tessra-test-" + ended + "-linked"));
    writeFile(parent.path() / ("tessra-test-" + ended + "-afile1"), "a file");
    kept.insert(kept.end(), {"target", "tessra-test-" + ended + "-linked", "tessra-test-" + ended + "-afile1"});
    if (::geteuid() == 0) {
        std::string const foreign = "tessra-test-" + ended + "-theirs";
        fs::create_directories(parent.path() / foreign);
        ASSERT_EQ(::chown((parent.path() / foreign).c_str(), 65534, 65534), 0);
        kept.push_back(foreign);
    }
    Io::OwnedFolder const live(parent.filePath(""), String("tessra-test"));
    kept.push_back(fs::path(live.path().platformStr().cStr()).filename().string());

    Io::OwnedFolder::removeAbandoned(parent.filePath(""), String("tessra-test"));
    ::close(holder);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(namesIn(parent.path()), kept);
    EXPECT_TRUE(fs::exists(parent.path() / "target"));
}

} // namespace
} // namespace Tessra

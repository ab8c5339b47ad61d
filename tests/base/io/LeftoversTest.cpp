#include "base/io/Leftovers.h"
#include "base/io/StagedFiles.h"
#include "tests/support/FolderTree.h"
#include "tests/support/OutputFiles.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

namespace Tessra {
namespace {

namespace fs = std::filesystem;
using Testing::TemporaryFolder;
using Testing::treeOf;
using Testing::writeFile;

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

// A run of another process namespace whose number is `process` and that has temporary entries in
// the folder: it holds the mark of its number there (Leftovers.h) while the object lives.
class ForeignRun {
public:
    ForeignRun(fs::path const& folder, pid_t const process)
        : mDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        struct flock mark = {};
        mark.l_type = F_RDLCK;
        mark.l_whence = SEEK_SET;
        mark.l_start = off_t(process);
        mark.l_len = 1;
        EXPECT_EQ(::fcntl(mDescriptor, F_OFD_SETLK, &mark), 0);
    }
    ~ForeignRun() { ::close(mDescriptor); }
    ForeignRun(ForeignRun const&) = delete;
    ForeignRun& operator=(ForeignRun const&) = delete;

private:
    int mDescriptor;
};

// Entries of every kind beside each other: which go as what ended runs left, which stay.
class LeftoversTest : public ::testing::Test {
protected:
    LeftoversTest() {
        std::string const ended = std::to_string(endedProcess());
        left = {{"a.txt.tessra-" + ended + "-0.tmp", "left"},
                {"e.txt.tessra-" + ended + "-0000000012.tmp", "left with a count of ten digits"},
                {"b.txt.tessra-1-2.tmp.tessra-1-3.tmp", "left inside a name of the form"},
                {"tessra-master.tessra-" + ended + "-Ab3dEf.tmp", "<folder>"},
                {"tessra-master.tessra-" + ended + "-Ab3dEf.tmp/scene", "<folder>"},
                {"tessra-master.tessra-" + ended + "-Ab3dEf.tmp/scene/scene.pack", "pack"}};
        kept = {{"a.txt", "the target"},
                {"a.txt.tessra-12.tmp", "no process"},
                {"notes.tmp", "the user's"},
                {"a.txt.tessra-1-2.tmp.bak", "the user's too"},
                {"a.tessra-1-2.txt", "and this"},
                {"a.txt.tessra-" + std::to_string(FOREIGN) + "-0.tmp", "a live run's in another namespace"},
                {"target", "<folder>"},
                {"target/kept", "behind a link"}};
        for (auto const& [name, bytes] : left) {
            make(name, bytes);
        }
        for (auto const& [name, bytes] : kept) {
            make(name, bytes);
        }
        std::string const link = "c.txt.tessra-" + ended + "-0.tmp";
        fs::create_directory_symlink(mFolder.path() / "target", mFolder.path() / link);
        kept[link] = "<link>";
        if (::geteuid() == 0) {
            std::string const foreign = "d.txt.tessra-" + ended + "-0.tmp";
            make(foreign, "another user's");
            EXPECT_EQ(::chown(mFolder.file(foreign).c_str(), 65534, 65534), 0);
            kept[foreign] = "another user's";
        }
    }

    void make(std::string const& name, std::string const& bytes) const {
        if (bytes == "<folder>") {
            fs::create_directories(mFolder.path() / name);
        } else {
            writeFile(mFolder.path() / name, bytes);
        }
    }

    static constexpr pid_t FOREIGN = 4000001;

    TemporaryFolder mFolder{"tessra-leftovers"};
    ForeignRun const mForeign{mFolder.path(), FOREIGN};
    std::map<std::string, std::string> left;
    std::map<std::string, std::string> kept;
};

// The first temporary file of a process in a folder removes the files and folders of the form, of
// this user, whose process has not marked the folder: links, other users' entries, other names and
// what live runs made stay, the writer's own staging folder among them.
TEST_F(LeftoversTest, TheFirstTemporaryFileInAFolderRemovesWhatEndedRunsLeft) {
    Io::StagedFiles files;
    fs::path const own(Testing::pathOf(files.stage(mFolder.filePath("a.txt"))));
    std::map<std::string, std::string> expected = kept;
    // The temporary file in the staging folder of this process.
    expected[own.parent_path().lexically_relative(mFolder.path()).string()] = "<folder>";
    expected[own.lexically_relative(mFolder.path()).string()] = "";
    EXPECT_EQ(treeOf(mFolder.path()), expected);
}

// A folder where another run is removing leftovers is left to it.
TEST_F(LeftoversTest, ARunThatIsRemovingLeftoversKeepsTheFolderToItself) {
    int const other = ::open(mFolder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    std::map<std::string, std::string> const before = treeOf(mFolder.path());
    Io::removeLeftovers(mFolder.filePath(""));
    EXPECT_EQ(treeOf(mFolder.path()), before);
    ::close(other);

    Io::removeLeftovers(mFolder.filePath(""));
    EXPECT_EQ(treeOf(mFolder.path()), kept);
}

} // namespace
} // namespace Tessra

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

// Entries of every kind beside each other: which go as what ended runs left, which stay. Only names
// of exactly the forms the program gives go, and a staging folder only with the temporary files the
// program puts in one.
class LeftoversTest : public ::testing::Test {
protected:
    LeftoversTest() {
        std::string const ended = std::to_string(endedProcess());
        std::string const staging = ".tessra-" + ended + "-Ab3dEf.tmp";
        left = {{staging, "<folder>"},
                {staging + "/a.txt.tessra-" + ended + "-0000000012.tmp", "a temporary file"},
                {staging + "/b.txt.tessra-" + ended + "-3.tmp", "one of an earlier version's shorter count"},
                {".tessra-" + ended + "-Zz9Yy8.tmp", "<folder>"},
                {".tessra-" + ended + "-Pr0be1.tmp", ""},
                {"tessra-master.tessra-" + ended + "-Ab3dEf.tmp", "<folder>"},
                {"tessra-master.tessra-" + ended + "-Ab3dEf.tmp/scene", "<folder>"},
                {"tessra-master.tessra-" + ended + "-Ab3dEf.tmp/scene/scene.pack", "pack"},
                {"tessra-benchmark.tessra-" + ended + "-Qw3rty.tmp", "<folder>"},
                {"tessra-benchmark.tessra-" + ended + "-Qw3rty.tmp/iteration_0_stats.xml", "stats"}};
        std::string const foreign = std::to_string(FOREIGN);
        kept = {{"a.txt", "the target"},
                {"a.txt.tessra-12.tmp", "no process"},
                {"notes.tmp", "the user's"},
                {"a.txt.tessra-1-2.tmp.bak", "the user's too"},
                {"a.tessra-1-2.txt", "and this"},
                {"notes.tessra-2024-final.tmp", "a token of another width"},
                {"photos.tessra-1-backup.tmp", "<folder>"},
                {"photos.tessra-1-backup.tmp/sub", "<folder>"},
                {"photos.tessra-1-backup.tmp/sub/a.jpg", "a folder that is no private folder of the program"},
                {"a.txt.tessra-" + ended + "-0.tmp", "a temporary beside its target, as the user's"},
                {"e.txt.tessra-" + ended + "-0000000012.tmp", "the same with a count of ten digits"},
                {"tessra-master.tessra-" + ended + "-Ab3.tmp", "<folder>"},
                {".tessra-0" + ended + "-Ab3dEf.tmp", "<folder>"},
                {".tessra-" + ended + "-Nt0Mt0.tmp", "a probe is empty"},
                {".tessra-" + ended + "-Mx0Mx0.tmp", "<folder>"},
                {".tessra-" + ended + "-Mx0Mx0.tmp/a.txt.tessra-" + ended + "-0000000001.tmp", "beside the user's"},
                {".tessra-" + ended + "-Mx0Mx0.tmp/keep.txt", "the user's in a folder of the form"},
                {".tessra-" + ended + "-Sb0Sb0.tmp", "<folder>"},
                {".tessra-" + ended + "-Sb0Sb0.tmp/sub", "<folder>"},
                {".tessra-" + ended + "-Sb0Sb0.tmp/sub/a.jpg", "a tree in a folder of the form"},
                {".tessra-" + ended + "-Ot0Ot0.tmp", "<folder>"},
                {".tessra-" + ended + "-Ot0Ot0.tmp/a.txt.tessra-1-0000000001.tmp", "another process's temporary"},
                {".tessra-" + foreign + "-Lv0Lv0.tmp", "<folder>"},
                {".tessra-" + foreign + "-Lv0Lv0.tmp/a.txt.tessra-" + foreign + "-0000000001.tmp",
                 "a live run's in another namespace"},
                {"target", "<folder>"},
                {"target/kept", "behind a link"}};
        for (auto const& [name, bytes] : left) {
            make(name, bytes);
        }
        for (auto const& [name, bytes] : kept) {
            make(name, bytes);
        }
        std::string const link = ".tessra-" + ended + "-Lk0Lk0.tmp";
        fs::create_directory_symlink(mFolder.path() / "target", mFolder.path() / link);
        kept[link] = "<link>";
        if (::geteuid() == 0) {
            std::string const others = ".tessra-" + ended + "-Us0Us0.tmp";
            make(others, "<folder>");
            EXPECT_EQ(::chown(mFolder.file(others).c_str(), 65534, 65534), 0);
            kept[others] = "<folder>";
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

// The first temporary file of a process in a folder removes the staging folders, private folders and
// probes of this user whose process has not marked the folder: links, other users' entries, names
// that only look alike, folders of the form that hold anything but temporary files and what live runs
// made stay, the writer's own staging folder among them.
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

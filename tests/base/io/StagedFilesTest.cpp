#include "base/io/StagedFiles.h"
#include "base/common/Exception.h"
#include "base/io/FileWriter.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/FolderTree.h"
#include "tests/support/OutputFiles.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Tessra {
namespace {

namespace fs = std::filesystem;
using Testing::messageOf;
using Testing::readFile;
using Testing::treeOf;
using Testing::writeFile;
using Testing::writeText;

class StagedFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (char const* const name : {"a.txt", "b.txt", "c.txt"}) {
            writeFile(mFolder.path() / name, std::string("previous ") + name);
        }
    }

    // Stages "a.txt" through a writer that keeps its file open, as the scene file is written, then
    // "b.txt", "c.txt" and "made/inner/d.txt" in folders the set makes through `write`, each with
    // `content`.
    void stageAll(Io::StagedFiles& files, std::string const& content) {
        writeText(files.stage(mFolder.filePath("a.txt"), Io::StagedFiles::Order::LAST), content);
        Io::HeldFolder made;
        ASSERT_TRUE(files.makeFolders(mFolder.filePath("made/inner"), FilePath(), made));
        for (char const* const name : {"b.txt", "c.txt", "made/inner/d.txt"}) {
            files.write(mFolder.filePath(name), [&](Io::OutputFile file) { writeText(std::move(file), content); });
        }
    }

    Testing::TemporaryFolder mFolder{"tessra-staged"};
};

// Nothing changes until the commit, which puts every file in place and keeps the folders made.
TEST_F(StagedFilesTest, TheCommitReplacesEveryFile) {
    std::map<std::string, std::string> const previous = treeOf(mFolder.path());
    {
        Io::StagedFiles files;
        stageAll(files, "new");
        for (auto const& [name, bytes] : previous) {
            EXPECT_EQ(readFile(mFolder.path() / name), bytes) << name;
        }
        files.commit();
    }
    EXPECT_EQ(treeOf(mFolder.path()), (std::map<std::string, std::string>{{"a.txt", "new"},
                                                                          {"b.txt", "new"},
                                                                          {"c.txt", "new"},
                                                                          {"made", "<folder>"},
                                                                          {"made/inner", "<folder>"},
                                                                          {"made/inner/d.txt", "new"}}));
}

// Whatever fails before the renames, every target keeps its bytes, and neither a temporary file nor
// a folder the set made stays; the message names the target and the cause.
TEST_F(StagedFilesTest, AFailureBeforeTheRenamesChangesNothing) {
    struct Case {
        char const* name;
        std::function<void(Io::StagedFiles&, fs::path const&)> fail;
        char const* cause;
    };
    std::string const tooLong = std::string(256, 'd') + "': File name too long";
    std::vector<Case> const cases = {
        {"a writer that throws",
         [](Io::StagedFiles& files, fs::path const& folder) {
             files.write(FilePath(String::fromUtf8((folder / "d.txt").c_str())), [](Io::OutputFile file) {
                 FilePath const shown = file.shown();
                 writeText(std::move(file), "half");
                 throw Exception::fileAccess(shown);
             });
         },
         "d.txt'"},
        {"a full disk",
         [](Io::StagedFiles& files, fs::path const& folder) {
             Testing::FileSizeLimit const fullDisk(1024);
             files.write(FilePath(String::fromUtf8((folder / "d.txt").c_str())),
                         [](Io::OutputFile file) { writeText(std::move(file), std::string(64 * 1024, 'x')); });
         },
         "d.txt': File too large"},
        {"a name longer than the system allows",
         [](Io::StagedFiles& files, fs::path const& folder) {
             files.stage(FilePath(String::fromUtf8((folder / std::string(256, 'd')).c_str())));
         },
         tooLong.c_str()},
        {"a set that ends without its commit", [](Io::StagedFiles&, fs::path const&) {}, nullptr},
    };
    std::map<std::string, std::string> const previous = treeOf(mFolder.path());
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        std::string message;
        {
            Io::StagedFiles files;
            stageAll(files, "new");
            message = messageOf([&] { test.fail(files, mFolder.path()); });
        }
        if (test.cause != nullptr) {
            EXPECT_NE(message.find(mFolder.file(test.cause)), std::string::npos) << message;
        }
        EXPECT_EQ(treeOf(mFolder.path()), previous);
    }
}

// A target that a folder takes is refused when it is staged, before any file changes; one that a
// folder takes only after its staging fails the commit before any file is renamed.
TEST_F(StagedFilesTest, AFolderInATargetsPlaceIsRefused) {
    fs::create_directories(mFolder.path() / "folder");
    Io::StagedFiles files;
    EXPECT_EQ(messageOf([&] { files.stage(mFolder.filePath("folder")); }),
              "Cannot open/read/write file '" + mFolder.file("folder") + "': Is a directory");

    stageAll(files, "new");
    writeText(files.stage(mFolder.filePath("later")), "new");
    fs::create_directories(mFolder.path() / "later");
    std::map<std::string, std::string> expected = treeOf(mFolder.path());
    std::string const message = messageOf([&] { files.commit(); });
    EXPECT_EQ(message, "Cannot open/read/write file '" + mFolder.file("later") + "': Is a directory");
    EXPECT_EQ(treeOf(mFolder.path()), expected);
}

} // namespace
} // namespace Tessra

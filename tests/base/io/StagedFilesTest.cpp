#include "base/io/StagedFiles.h"
#include "base/common/Exception.h"
#include "base/io/FileWriter.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Tessra {
namespace {

namespace fs = std::filesystem;
using Testing::messageOf;
using Testing::readFile;
using Testing::writeFile;

// The bytes of every entry of a folder, by name; a folder's entry is "<folder>".
std::map<std::string, std::string> contentOf(fs::path const& folder) {
    std::map<std::string, std::string> entries;
    for (auto const& entry : fs::directory_iterator(folder)) {
        entries[entry.path().filename().string()] = entry.is_directory() ? "<folder>" : readFile(entry.path());
    }
    return entries;
}

void writeText(FilePath const& path, std::string const& text) {
    FileWriter writer(path, 0);
    writer << text.c_str();
    writer.close();
}

class StagedFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (char const* const name : {"a.txt", "b.txt", "c.txt"}) {
            writeFile(mFolder.path() / name, std::string("previous ") + name);
        }
    }

    // Stages "a.txt" through a writer that keeps its file open, as the scene file is written, then
    // "b.txt" and "c.txt" through `write`, each with `content`.
    void stageAll(Io::StagedFiles& files, std::string const& content) {
        writeText(files.stage(mFolder.filePath("a.txt"), Io::StagedFiles::Order::LAST), content);
        for (char const* const name : {"b.txt", "c.txt"}) {
            files.write(mFolder.filePath(name), [&](FilePath const& temporary) { writeText(temporary, content); });
        }
    }

    Testing::TemporaryFolder mFolder{"tessra-staged"};
};

// Nothing changes until the commit, which puts every file in place.
TEST_F(StagedFilesTest, TheCommitReplacesEveryFile) {
    std::map<std::string, std::string> const previous = contentOf(mFolder.path());
    Io::StagedFiles files;
    stageAll(files, "new");
    for (auto const& [name, bytes] : previous) {
        EXPECT_EQ(readFile(mFolder.path() / name), bytes) << name;
    }
    files.commit();
    EXPECT_EQ(contentOf(mFolder.path()),
              (std::map<std::string, std::string>{{"a.txt", "new"}, {"b.txt", "new"}, {"c.txt", "new"}}));
}

// Whatever fails before the renames, every target keeps its bytes and no temporary file stays; the
// message names the target and the cause.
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
             files.write(FilePath(String::fromUtf8((folder / "d.txt").c_str())), [](FilePath const& temporary) {
                 writeText(temporary, "half");
                 throw Exception::fileAccess(temporary);
             });
         },
         "d.txt'"},
        {"a full disk",
         [](Io::StagedFiles& files, fs::path const& folder) {
             Testing::FileSizeLimit const fullDisk(1024);
             files.write(FilePath(String::fromUtf8((folder / "d.txt").c_str())),
                         [](FilePath const& temporary) { writeText(temporary, std::string(64 * 1024, 'x')); });
         },
         "d.txt': File too large"},
        {"a name longer than the system allows",
         [](Io::StagedFiles& files, fs::path const& folder) {
             files.stage(FilePath(String::fromUtf8((folder / std::string(256, 'd')).c_str())));
         },
         tooLong.c_str()},
        {"a set that ends without its commit", [](Io::StagedFiles&, fs::path const&) {}, nullptr},
    };
    std::map<std::string, std::string> const previous = contentOf(mFolder.path());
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
        EXPECT_EQ(contentOf(mFolder.path()), previous);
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
    std::map<std::string, std::string> expected = contentOf(mFolder.path());
    std::string const message = messageOf([&] { files.commit(); });
    EXPECT_EQ(message, "Cannot open/read/write file '" + mFolder.file("later") + "': Is a directory");
    EXPECT_EQ(contentOf(mFolder.path()), expected);
}

// What ended runs left in a folder is removed by the next set that stages a file there, once no
// process holds the folder: only regular files of this user with the temporary files' form of name.
TEST_F(StagedFilesTest, WhatEndedRunsLeftIsRemovedByTheNextSet) {
    std::map<std::string, std::string> const kept = {{"a.txt.tessra-12.tmp", "not of the form"},
                                                     {"notes.tmp", "the user's"},
                                                     {"a.txt.tessra-1-2.tmp.bak", "the user's too"}};
    std::map<std::string, std::string> const left = {{"a.txt.tessra-999999-0.tmp", "left"},
                                                     {"b.txt.tessra-1-2.tmp.tessra-1-3.tmp", "left inside"}};
    for (auto const& entries : {kept, left}) {
        for (auto const& [name, bytes] : entries) {
            writeFile(mFolder.path() / name, bytes);
        }
    }
    fs::create_symlink("a.txt", mFolder.path() / "c.txt.tessra-5-5.tmp");
    bool const root = ::geteuid() == 0;
    if (root) {
        writeFile(mFolder.path() / "d.txt.tessra-7-7.tmp", "another user's");
        ASSERT_EQ(::chown(mFolder.file("d.txt.tessra-7-7.tmp").c_str(), 65534, 65534), 0);
    }
    std::map<std::string, std::string> const before = contentOf(mFolder.path());

    // A process that writes a temporary file there holds the folder.
    int const holder = ::open(mFolder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_SH), 0);
    {
        Io::StagedFiles files;
        files.stage(mFolder.filePath("a.txt"));
    }
    ::close(holder);
    EXPECT_EQ(contentOf(mFolder.path()), before);

    {
        Io::StagedFiles files;
        files.stage(mFolder.filePath("a.txt"));
    }
    std::map<std::string, std::string> expected = before;
    for (auto const& [name, bytes] : left) {
        expected.erase(name);
    }
    EXPECT_EQ(contentOf(mFolder.path()), expected);
}

// The child's part of the next test: stages "a.txt" in TESSRA_STAGED_FOLDER and raises SIGTERM,
// which the test may have the process ignore; then commits.
TEST_F(StagedFilesTest, DISABLED_SignalledSet) {
    fs::path const folder(std::getenv("TESSRA_STAGED_FOLDER"));
    std::string const mode = std::getenv("TESSRA_STAGED_SIGNAL");
    if (mode == "ignored") {
        std::signal(SIGTERM, SIG_IGN);
    }
    {
        Io::StagedFiles files;
        files.write(FilePath(String::fromUtf8((folder / "a.txt").c_str())),
                    [](FilePath const& temporary) { writeText(temporary, "new"); });
        if (mode != "after") {
            std::raise(SIGTERM);
        }
        files.commit();
    }
    // No handler stays once the set has ended.
    struct sigaction current = {};
    ::sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, mode == "ignored" ? SIG_IGN : SIG_DFL);
}

// SIGTERM while a set is staged removes its temporary files and then ends the process as it would
// have; a process that ignores the signal goes on and commits.
TEST_F(StagedFilesTest, ASignalRemovesTheTemporaryFilesOfASet) {
    struct Case {
        char const* mode;
        bool ended;
        char const* content;
    };
    Case const cases[] = {{"default", true, "previous a.txt"}, {"ignored", false, "new"}, {"after", false, "new"}};
    for (Case const& test : cases) {
        SCOPED_TRACE(test.mode);
        Testing::TemporaryFolder const folder("tessra-staged-signal");
        writeFile(folder.path() / "a.txt", "previous a.txt");
        Testing::ChildResult const child = Testing::runTestsInChild(
            "StagedFilesTest.DISABLED_SignalledSet", {},
            {{"TESSRA_STAGED_FOLDER", folder.path().string()}, {"TESSRA_STAGED_SIGNAL", test.mode}});
        EXPECT_EQ(child.exitCode, test.ended ? -1 : 0) << child.standardError;
        EXPECT_EQ(contentOf(folder.path()), (std::map<std::string, std::string>{{"a.txt", test.content}}));
    }
}

} // namespace
} // namespace Tessra

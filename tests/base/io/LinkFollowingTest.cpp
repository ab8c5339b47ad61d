#include "base/io/LinkFollowing.h"
#include "base/io/FileOutputStream.h"
#include "base/io/FileReplacement.h"
#include "base/io/FileWriter.h"
#include "base/io/FilesRead.h"
#include "base/system/Unix.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/OtherUsers.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace Tessra {
namespace {

namespace fs = std::filesystem;
using Testing::messageOf;
using Testing::readFile;
using Testing::writeFile;

FilePath pathOf(fs::path const& path) {
    return FilePath(String::fromUtf8(path.string().c_str()));
}

std::string textOf(FilePath const& path) {
    return String::toNative(path.text()).cStr();
}

std::string followed(fs::path const& path) {
    return textOf(Io::followedPath(pathOf(path)));
}

// A folder of real files with links into it of every form the system follows.
class LinkFollowingTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(mFolder.path() / "real/sub");
        writeFile(mFolder.path() / "real/file.txt", "old");
        fs::create_symlink("real/file.txt", mFolder.path() / "relative");
        fs::create_symlink(mFolder.path() / "relative", mFolder.path() / "chain");
        fs::create_symlink("real/new.txt", mFolder.path() / "dangling");
        fs::create_symlink("real/sub", mFolder.path() / "deep");
        fs::create_symlink("loop", mFolder.path() / "loop");
    }

    std::string real(std::string const& name) const { return mFolder.file("real/" + name); }

    Testing::TemporaryFolder const mFolder{"tessra-link-following"};
};

// Each link is followed to the file the system reaches through it, ".." after a link included; a
// path without a link comes back as given.
TEST_F(LinkFollowingTest, APathLeadsWhereTheSystemWalksIt) {
    struct Case {
        char const* name;
        std::string path;
        std::string expected;
    };
    Case const cases[] = {
        {"a relative link", mFolder.file("relative"), real("file.txt")},
        {"a chain of links", mFolder.file("chain"), real("file.txt")},
        {"a dangling link: the file to create", mFolder.file("dangling"), real("new.txt")},
        {"\"..\" after a linked folder is its real parent", mFolder.file("deep/../file.txt"), real("file.txt")},
        {"no link: the path as given", mFolder.file("real/./sub/../file.txt"), mFolder.file("real/./sub/../file.txt")},
        {"a missing folder on the way", mFolder.file("deep/none/x.txt"), real("sub/none/x.txt")},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(followed(test.path), test.expected);
    }
    EXPECT_NE(messageOf([&] {
                  Io::followedPath(mFolder.filePath("loop"));
              }).find("'" + mFolder.file("loop") + "': Too many levels of symbolic links"),
              std::string::npos);
}

// The system's link to a pipe held open names no file; the link itself leads to the pipe.
TEST_F(LinkFollowingTest, ALinkToAnOpenPipeIsThePipe) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    FilePath const link(String::fromUtf8(("/proc/self/fd/" + std::to_string(ends[1])).c_str()));
    Optional<Unix::FileIdentity> const byPath = Unix::identityOf(link);
    Optional<Unix::FileIdentity> const byDescriptor = Unix::identityOf(ends[1]);
    ::close(ends[0]);
    ::close(ends[1]);
    ASSERT_TRUE(byPath.hasValue());
    EXPECT_TRUE(byPath.value() == byDescriptor.value());
}

// Links in a folder `shared`, as another user would plant them in /tmp: "shared/file" to the file,
// "shared/folder" to its folder, and "mine", this user's own link through "shared/folder". A link
// the system protects is refused by the resolution, the source check and the writers alike, naming
// it, and its target keeps its bytes; any other is followed by all three to the same file.
TEST_F(LinkFollowingTest, ALinkPlantedInASharedStickyFolderIsRefusedByEveryWriterAndCheck) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the administrator can plant a link owned by another user";
    }
    struct Case {
        char const* name;
        mode_t folderMode;
        uid_t linkOwner;
        bool refused;
    };
    Case const cases[] = {
        {"this user's links in a shared sticky folder", 01777, ::geteuid(), false},
        {"the folder owner's links in a shared sticky folder", 01777, Testing::FOLDER_OWNER, false},
        {"a third user's links in a shared sticky folder", 01777, Testing::OTHER_USER, true},
        {"a third user's links in a folder every user may write, not sticky", 0777, Testing::OTHER_USER, false},
        {"a third user's links in a sticky folder others may not write", 01775, Testing::OTHER_USER, false},
    };
    fs::path const shared = mFolder.path() / "shared";
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(shared);
        fs::remove(mFolder.path() / "mine");
        fs::create_directory(shared);
        ASSERT_EQ(::chmod(shared.c_str(), test.folderMode), 0);
        ASSERT_EQ(::chown(shared.c_str(), Testing::FOLDER_OWNER, Testing::FOLDER_OWNER), 0);
        fs::create_symlink(real("file.txt"), shared / "file");
        fs::create_symlink(mFolder.path() / "real", shared / "folder");
        fs::create_symlink("shared/folder/file.txt", mFolder.path() / "mine");
        for (char const* planted : {"file", "folder"}) {
            ASSERT_EQ(::lchown((shared / planted).c_str(), test.linkOwner, test.linkOwner), 0);
        }
        // Each path to the file, with the link on its way that the system protects.
        std::pair<fs::path, fs::path> const paths[] = {{shared / "file", shared / "file"},
                                                       {shared / "folder/file.txt", shared / "folder"},
                                                       {mFolder.path() / "mine", shared / "folder"}};
        for (auto const& [path, link] : paths) {
            SCOPED_TRACE(path.string());
            writeFile(real("file.txt"), "old");
            Io::FilesRead sources;
            sources.note(FilePath(String::fromUtf8(real("file.txt").c_str())));
            Optional<FilePath> source;
            std::string const refusal = "The link '" + link.string() + "' is not followed";
            std::string const resolved = messageOf([&] { Io::followedPath(pathOf(path)); });
            std::string const checked = messageOf([&] { source = sources.sourceAt(pathOf(path)); });
            std::string const written = messageOf([&] {
                Io::replaceFile(pathOf(path),
                                [](FilePath const& temporary) { std::ofstream(textOf(temporary)) << "new"; });
            });
            if (test.refused) {
                for (std::string const& message : {resolved, checked, written}) {
                    EXPECT_NE(message.find(refusal), std::string::npos) << message;
                }
                EXPECT_FALSE(Unix::identityOf(pathOf(path)).hasValue());
                EXPECT_EQ(readFile(real("file.txt")), "old");
            } else {
                EXPECT_EQ(followed(path), real("file.txt"));
                ASSERT_TRUE(source.hasValue());
                EXPECT_EQ(textOf(source.value()), real("file.txt"));
                EXPECT_EQ(written, "<no exception>");
                EXPECT_EQ(readFile(real("file.txt")), "new");
                EXPECT_TRUE(fs::is_symlink(shared / "file"));
            }
        }
    }
}

// A regular file in a shared sticky folder (as /tmp) whose owner is neither this user nor the
// folder's owner is one another user may have planted there: every open for writing (the text
// writer appending as the log does, the file stream) and both forms of replacement with their
// checks refuse it, naming it, whatever the system's own protection of such files is set to, and
// it keeps its bytes. Any other file is written.
TEST_F(LinkFollowingTest, AFilePlantedInASharedStickyFolderIsRefusedByEveryWriter) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the administrator can plant a file owned by another user";
    }
    struct Case {
        char const* name;
        mode_t folderMode;
        uid_t fileOwner;
        bool refused;
    };
    Case const cases[] = {
        {"this user's file in a shared sticky folder", 01777, ::geteuid(), false},
        {"the folder owner's file in a shared sticky folder", 01777, Testing::FOLDER_OWNER, false},
        {"a third user's file in a shared sticky folder", 01777, Testing::OTHER_USER, true},
        {"a third user's file in a folder every user may write, not sticky", 0777, Testing::OTHER_USER, false},
        {"a third user's file in a sticky folder others may not write", 01775, Testing::OTHER_USER, false},
    };
    fs::path const shared = mFolder.path() / "shared";
    FilePath const path = pathOf(shared / "file.txt");
    std::pair<char const*, std::function<void()>> const writers[] = {
        {"an appending text writer", [&] { FileWriter(path, FileWriter::APPEND) << "new"; }},
        {"a file stream", [&] { Io::FileOutputStream(path).write("new", 3); }},
        {"the check of a path replacement", [&] { Io::checkReplaceable(path); }},
        {"the check of a stream replacement", [&] { Io::checkReplaceable<Io::FileReplacement>(path); }},
        {"a path replacement",
         [&] { Io::replaceFile(path, [](FilePath const& temporary) { std::ofstream(textOf(temporary)) << "new"; }); }},
        {"a stream replacement",
         [&] {
             Io::FileReplacement replacement(path);
             replacement.stream().write("new", 3);
             replacement.commit();
         }},
    };
    std::string const refusal = "The file '" + (shared / "file.txt").string() + "' is not written: it lies in '" +
                                shared.string() + "', a sticky folder that every user may write, and belongs to user " +
                                std::to_string(Testing::OTHER_USER);
    for (Case const& test : cases) {
        for (auto const& [name, write] : writers) {
            SCOPED_TRACE(std::string(test.name) + ", " + name);
            fs::remove_all(shared);
            fs::create_directory(shared);
            ASSERT_EQ(::chmod(shared.c_str(), test.folderMode), 0);
            ASSERT_EQ(::chown(shared.c_str(), Testing::FOLDER_OWNER, Testing::FOLDER_OWNER), 0);
            writeFile(shared / "file.txt", "old");
            ASSERT_EQ(::chown((shared / "file.txt").c_str(), test.fileOwner, test.fileOwner), 0);
            ASSERT_EQ(::chmod((shared / "file.txt").c_str(), 0666), 0);
            std::string const message = messageOf(write);
            if (test.refused) {
                EXPECT_EQ(message.rfind(refusal, 0), 0u) << message;
                EXPECT_EQ(readFile(shared / "file.txt"), "old");
            } else {
                EXPECT_EQ(message, "<no exception>");
            }
        }
    }
}

} // namespace
} // namespace Tessra

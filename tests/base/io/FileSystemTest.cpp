/*
 * Runs the Tessra::Io functions on real entries in scratch folders and checks return values,
 * exceptions and what is left on disk. The entries are set up with system calls and small helpers,
 * so the expectations do not rest on the functions under test alone. FileTreeTest supplies a tree
 * of files, nested folders and links for the existence, listing and removal tests, while the
 * others build what they need. Expected refusals show up as false, -1 or an empty result; failed
 * streams, the identity of a missing file and an invalid time stamp type throw. Tests that change
 * the working directory restore it, because it belongs to the whole process.
 */
#include "base/io/FileSystem.h"

#include "base/common/Exception.h"
#include "base/system/Unix.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using Tessra::FilePath;
using Tessra::String;
using Tessra::Testing::readFile;
using Tessra::Testing::TemporaryFolder;
using Tessra::Testing::writeFile;
namespace Io = Tessra::Io;

namespace {

// Returns a copy in a std::string, so no pointer into the converted text leaves the function.
std::string utf8(String const& text) {
    return String::toNative(text).cStr();
}

FilePath path(std::string const& text) {
    return FilePath(String(text.c_str()));
}

// The listed paths relative to `base`, sorted (the system gives no order).
std::vector<std::string> listed(FilePath const& dir, unsigned int flags, std::string const& base) {
    std::vector<std::string> names;
    for (FilePath const& entry : Io::getFiles(dir, flags)) {
        std::string const full = utf8(entry.text());
        // Checks that the entry starts with the base. It has to be EXPECT, since gtest's ASSERT
        // macros return without a value and this function returns a vector.
        EXPECT_EQ(full.compare(0, base.size(), base), 0) << full;
        // With the base "/s/", the entry "/s/d1/inner.txt" becomes "d1/inner.txt".
        names.push_back(full.substr(base.size()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A small tree:
//   top.txt, empty.bin, d1/, d1/inner.txt, d1/d2/, d1/d2/deep.txt, linkToFile -> top.txt,
//   linkToDir -> d1, dangling -> missing
class FileTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(mScratch.file("top.txt"), "top");
        writeFile(mScratch.file("empty.bin"), "");
        // Parents come before their contents, as mkdir creates one level only. A failed ASSERT in
        // here makes gtest skip the test body.
        ASSERT_EQ(::mkdir(mScratch.file("d1").c_str(), 0777), 0);
        ASSERT_EQ(::mkdir(mScratch.file("d1/d2").c_str(), 0777), 0);
        writeFile(mScratch.file("d1/inner.txt"), "inner");
        writeFile(mScratch.file("d1/d2/deep.txt"), "deep");
        ASSERT_EQ(::symlink(mScratch.file("top.txt").c_str(), mScratch.file("linkToFile").c_str()), 0);
        ASSERT_EQ(::symlink(mScratch.file("d1").c_str(), mScratch.file("linkToDir").c_str()), 0);
        // symlink() does not look at its target, so a link to a name that was never created is
        // made without error.
        ASSERT_EQ(::symlink(mScratch.file("missing").c_str(), mScratch.file("dangling").c_str()), 0);
    }

    FilePath at(std::string const& relative) const { return path(mScratch.file(relative)); }

    // gtest builds a new fixture object for each test, so each has its own tree and may delete it.
    TemporaryFolder mScratch;
};

} // namespace

TEST_F(FileTreeTest, ExistenceTests) {
    struct Case {
        char const* entry;
        bool file;
        bool dir;
        bool link;
    };
    // File and folder tests look through a link at its target, while isLink looks at the entry
    // itself; hence linkToDir is both folder and link, and dangling is a link only. "top.txt/x"
    // uses a file as a folder, which has to give plain false as well.
    Case const cases[] = {
        {"top.txt", true, false, false},   {"d1", false, true, false},
        {"d1/", false, true, false},       {"linkToFile", true, false, true},
        {"linkToDir", false, true, true},  {"dangling", false, false, true},
        {"missing", false, false, false},  {"top.txt/x", false, false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(Io::fileExists(at(c.entry)), c.file);
        EXPECT_EQ(Io::dirExists(at(c.entry)), c.dir);
        EXPECT_EQ(Io::isLink(at(c.entry)), c.link);
    }
    EXPECT_FALSE(Io::fileExists(FilePath()));
    EXPECT_FALSE(Io::dirExists(FilePath()));
}

TEST_F(FileTreeTest, GetFilesByFlags) {
    // The closing separator is part of the base, so the relative names do not start with one.
    std::string const base = mScratch.path().string() + "/";
    using List = std::vector<std::string>;
    struct Case {
        unsigned int flags;
        List expected;
    };
    // Links count as files, even linkToDir, and recursion does not enter them, so nothing below
    // linkToDir is listed. Folders carry a trailing separator. Recursion alone asks for neither
    // kind and yields nothing. The lists must be in byte order to match the sorted result:
    // "d1/..." precedes "dangling" because '1' sorts before 'a'.
    Case const cases[] = {
        {Io::GET_FILES_FILES, {"dangling", "empty.bin", "linkToDir", "linkToFile", "top.txt"}},
        {Io::GET_FILES_DIRECTORIES, {"d1/"}},
        {Io::GET_FILES_RECURSIVE | Io::GET_FILES_FILES,
         {"d1/d2/deep.txt", "d1/inner.txt", "dangling", "empty.bin", "linkToDir", "linkToFile", "top.txt"}},
        {Io::GET_FILES_RECURSIVE | Io::GET_FILES_DIRECTORIES, {"d1/", "d1/d2/"}},
        {Io::GET_FILES_RECURSIVE, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(listed(path(mScratch.path().string()), c.flags, base), c.expected);
        // A trailing separator on the folder changes nothing.
        EXPECT_EQ(listed(path(base), c.flags, base), c.expected);
    }
    // A missing folder and a plain file both give an empty list, not an exception.
    EXPECT_EQ(Io::getFiles(at("missing"), 7).size(), 0);
    EXPECT_EQ(Io::getFiles(at("top.txt"), 7).size(), 0);
}

TEST_F(FileTreeTest, GetFilesListsAParentBeforeTheContentsOfItsSubfolders) {
    Tessra::Array<FilePath> const all = Io::getFiles(path(mScratch.path().string()), 7);
    std::vector<std::string> order;
    for (FilePath const& entry : all) {
        // The extra 1 skips the separator after the scratch path.
        order.push_back(utf8(entry.text()).substr(mScratch.path().string().size() + 1));
    }
    auto const position = [&](char const* name) {
        // An absent name gets order.size(), which is larger than every real position, so a missing
        // top-level entry fails the comparisons below.
        return std::find(order.begin(), order.end(), name) - order.begin();
    };
    // Seven files and links plus the two folders, so the flag value 7 covers files, folders and
    // recursion together.
    ASSERT_EQ(order.size(), 9u);
    for (char const* topLevel : {"top.txt", "empty.bin", "d1/", "linkToFile", "linkToDir", "dangling"}) {
        // Siblings may come in any order; what counts is that the whole top level is listed before
        // the contents of d1.
        EXPECT_LT(position(topLevel), position("d1/inner.txt")) << topLevel;
    }
    EXPECT_LT(position("d1/d2/"), position("d1/d2/deep.txt"));
}

TEST(FileSystemTest, NamesFromTheSystemRoundTripWhetherOrNotTheyAreUtf8) {
    TemporaryFolder const scratch;
    // The first name is valid UTF-8. The second has a lone E9 without the continuation bytes it
    // calls for, and the third ends in FF, which UTF-8 never uses. A hex escape runs on until a
    // character that is not a hex digit, so take care with the letter that follows one when
    // editing these names.
    std::string const names[] = {"caf\xC3\xA9.txt", "bad\xE9name", "mixed\xC3\xA9\xFF"};
    for (std::string const& name : names) {
        writeFile(scratch.file(name), "x");
    }
    Tessra::Array<FilePath> const files = Io::getFiles(path(scratch.path().string()), Io::GET_FILES_FILES);
    ASSERT_EQ(files.size(), 3);
    std::set<std::string> systemForms;
    for (FilePath const& file : files) {
        EXPECT_TRUE(Io::fileExists(file));
        EXPECT_EQ(Io::fileSize(file), 1);
        // The path has to give back the very bytes of the name on disk; a set is used because the
        // listing has no fixed order.
        systemForms.insert(file.platformStr().cStr());
    }
    EXPECT_EQ(systemForms,
              std::set<std::string>({scratch.file(names[0]), scratch.file(names[1]), scratch.file(names[2])}));

    // The valid name is decoded: one code unit for the accented letter.
    bool sawAccent = false;
    for (FilePath const& file : files) {
        String const name = file.fileName();
        for (int i = 0; i < name.length(); ++i) {
            // In UTF-8 the letter takes the two bytes C3 A9, which carry 3 and 0x29: 3 * 64 + 41 =
            // 233, that is 0xE9.
            sawAccent = sawAccent || name[i] == 0xE9;
        }
    }
    EXPECT_TRUE(sawAccent);

    // The folder can go only when it is empty, so this also shows that the names that are not
    // UTF-8 reach the system unchanged.
    Io::removeDirRecursive(path(scratch.path().string()));
    EXPECT_FALSE(Io::dirExists(path(scratch.path().string())));
}

TEST_F(FileTreeTest, RemoveDirRecursiveRemovesLinksButNotWhatTheyPointAt) {
    TemporaryFolder const outside;
    writeFile(outside.file("keep.txt"), "keep");
    // Removal that followed this link would empty the other folder, so keep.txt tells whether the
    // link was merely unlinked.
    ASSERT_EQ(::symlink(outside.path().c_str(), mScratch.file("d1/d2/out").c_str()), 0);

    Io::removeDirRecursive(at("d1"));
    EXPECT_FALSE(Io::dirExists(at("d1")));
    EXPECT_TRUE(Io::fileExists(path(outside.file("keep.txt"))));
    EXPECT_TRUE(Io::fileExists(at("top.txt")));
    // Its target d1 is gone, so the link now dangles, but it lies outside the removed folder and
    // has to stay.
    EXPECT_TRUE(Io::isLink(at("linkToDir")));

    Io::removeDirRecursive(path(mScratch.path().string()));
    EXPECT_FALSE(Io::dirExists(path(mScratch.path().string())));
    EXPECT_TRUE(Io::fileExists(path(outside.file("keep.txt"))));
}

TEST(FileSystemTest, RemoveDirRecursiveOfAnEmptyPathRemovesNothing) {
    // chroot needs privileges, so without root the test is skipped and not counted as failed.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs chroot to give the child a harmless root folder";
    }
    TemporaryFolder const scratch;
    writeFile(scratch.file("victim.txt"), "still here");
    ASSERT_EQ(::mkdir(scratch.file("sub").c_str(), 0777), 0);
    writeFile(scratch.file("sub/victim2.txt"), "still here");

    // The child sees the scratch folder as "/", so even the old fault (an empty path taken as the
    // root) could only reach these files.
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The chdir is needed because chroot leaves the working directory where it was, outside
        // the new root. Exit code 2 tells the parent that the setup failed. _exit ends the child
        // without running destructors, so the child does not clean up the scratch folder it shares
        // with the parent.
        if (::chroot(scratch.path().c_str()) != 0 || ::chdir("/") != 0) {
            ::_exit(2);
        }
        Io::removeDirRecursive(FilePath());
        ::_exit(0);
    }
    int status = 0;
    // Waiting comes first, so the files are checked only after the removal has returned in the
    // child.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(scratch.file("victim.txt")), "still here");
    EXPECT_EQ(readFile(scratch.file("sub/victim2.txt")), "still here");
}

TEST(FileSystemTest, RemoveFileAndRemoveDir) {
    TemporaryFolder const scratch;
    writeFile(scratch.file("f"), "1");
    ASSERT_EQ(::mkdir(scratch.file("d").c_str(), 0777), 0);
    writeFile(scratch.file("d/g"), "2");

    // Each function refuses what belongs to the other or is not ready: removeFile a folder,
    // removeDir one with contents. Once d/g is gone, the same removeDir call succeeds.
    EXPECT_FALSE(Io::removeFile(path(scratch.file("d"))));
    EXPECT_FALSE(Io::removeDir(path(scratch.file("d")))); // not empty
    EXPECT_TRUE(Io::removeFile(path(scratch.file("d/g"))));
    EXPECT_TRUE(Io::removeDir(path(scratch.file("d"))));
    EXPECT_TRUE(Io::removeFile(path(scratch.file("f"))));
    EXPECT_FALSE(Io::removeFile(path(scratch.file("f"))));
    EXPECT_FALSE(Io::removeFile(FilePath()));
    EXPECT_FALSE(Io::removeDir(FilePath()));
}

TEST(FileSystemTest, CopyFileHonoursTheReplaceFlag) {
    struct Case {
        char const* name;
        bool targetExists;
        unsigned int flags;
        bool result;
        char const* targetAfter;
    };
    // The old target has 34 bytes and the source 12, so a copy that overwrote without truncating
    // would leave 22 old bytes at the end and fail the comparison.
    Case const cases[] = {
        {"new target", false, 0, true, "source bytes"},
        {"new target, replace", false, Io::REPLACE_EXISTING, true, "source bytes"},
        {"existing target kept", true, 0, false, "old target, longer than the source"},
        {"existing target replaced", true, Io::REPLACE_EXISTING, true, "source bytes"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder const scratch;
        std::string const from = scratch.file("from");
        writeFile(from, "source bytes");
        if (c.targetExists) {
            writeFile(scratch.file("to"), "old target, longer than the source");
        }
        EXPECT_EQ(Io::copyFile(path(from), path(scratch.file("to")), c.flags), c.result);
        EXPECT_EQ(readFile(scratch.file("to")), c.targetAfter);
        EXPECT_EQ(readFile(from), "source bytes");
    }
}

TEST(FileSystemTest, CopyFileCopiesEveryChunkAndEmptyFiles) {
    TemporaryFolder const scratch;
    std::string content;
    // That is 12305 bytes: three blocks of 4096 and a rest of 17, so a copy in blocks of that size
    // also has to deal with a short last one.
    for (int i = 0; i < 4096 * 3 + 17; ++i) {
        // As 7 is odd, the values run through all 256 bytes before they repeat, zero and those
        // above 127 included.
        content += static_cast<char>(i * 7 % 256);
    }
    // The empty content comes second on purpose: it is copied over the 12305 bytes of the first
    // round and has to leave an empty target.
    for (std::string const& bytes : {content, std::string()}) {
        std::string const from = scratch.file("from");
        writeFile(from, bytes);
        EXPECT_TRUE(Io::copyFile(path(from), path(scratch.file("to")), Io::REPLACE_EXISTING));
        EXPECT_EQ(readFile(scratch.file("to")), bytes);
    }
}

TEST(FileSystemTest, CopyFileOntoItselfKeepsTheFile) {
    TemporaryFolder const scratch;
    std::string const file = scratch.file("same");
    writeFile(file, "precious");
    ASSERT_EQ(::link(file.c_str(), scratch.file("hardlink").c_str()), 0);
    ASSERT_EQ(::symlink(file.c_str(), scratch.file("symlink").c_str()), 0);
    // Four names for one file: the same path, a detour through ".", a hard link and a symbolic
    // link. Comparing path text would catch only the first, and opening the target for writing
    // would empty the source before it is read.
    for (std::string const& target :
         {file, scratch.file("./same"), scratch.file("hardlink"), scratch.file("symlink")}) {
        SCOPED_TRACE(target);
        EXPECT_TRUE(Io::copyFile(path(file), path(target), Io::REPLACE_EXISTING));
        // Without the replace flag the target counts as existing, even though it is the source
        // itself.
        EXPECT_FALSE(Io::copyFile(path(file), path(target), 0));
        EXPECT_EQ(readFile(file), "precious");
    }
}

TEST(FileSystemTest, CopyFileReportsStreamFailuresAsExceptions) {
    TemporaryFolder const scratch;
    std::string const target = scratch.file("to");
    writeFile(target, "target");
    try {
        Io::copyFile(path(scratch.file("missing")), path(target), Io::REPLACE_EXISTING);
        // Reached only when nothing was thrown; without it the test would pass silently in that
        // case.
        ADD_FAILURE() << "no exception";
    } catch (Tessra::Exception const& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open/read/write file '" + scratch.file("missing") + "'");
    }
    // A missing source has to be noticed before the target is opened for writing, or the target
    // would already be empty.
    EXPECT_EQ(readFile(target), "target");
    std::string const from = scratch.file("from");
    writeFile(from, "x");
    EXPECT_THROW(Io::copyFile(path(from), path(scratch.file("noFolder/to")), 0), Tessra::Exception);
}

TEST(FileSystemTest, MoveFileHonoursTheReplaceFlag) {
    struct Case {
        char const* name;
        bool targetExists;
        unsigned int flags;
        bool result;
        char const* targetAfter;
        bool sourceAfter;
    };
    // The source survives only where the move is refused; a refusal must leave both files as they
    // were.
    Case const cases[] = {
        {"new target", false, 0, true, "moved", false},
        {"existing target kept", true, 0, false, "old", true},
        {"existing target replaced", true, Io::REPLACE_EXISTING, true, "moved", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder const scratch;
        std::string const from = scratch.file("from");
        writeFile(from, "moved");
        if (c.targetExists) {
            writeFile(scratch.file("to"), "old");
        }
        EXPECT_EQ(Io::moveFile(path(from), path(scratch.file("to")), c.flags), c.result);
        EXPECT_EQ(readFile(scratch.file("to")), c.targetAfter);
        EXPECT_EQ(Io::fileExists(path(from)), c.sourceAfter);
    }
    TemporaryFolder const scratch;
    // A missing source gives false here, while copyFile throws for it.
    EXPECT_FALSE(Io::moveFile(path(scratch.file("missing")), path(scratch.file("to")), 0));
}

TEST(FileSystemTest, SizeAndIdentity) {
    TemporaryFolder const scratch;
    std::string const a = scratch.file("a");
    writeFile(a, "12345");
    std::string const b = scratch.file("b");
    writeFile(b, "");
    ASSERT_EQ(::link(a.c_str(), scratch.file("aLink").c_str()), 0);

    EXPECT_EQ(Io::fileSize(path(a)), 5);
    EXPECT_EQ(Io::fileSize(path(b)), 0);
    // The -1 keeps a missing file apart from an empty one, whose size is 0.
    EXPECT_EQ(Io::fileSize(path(scratch.file("missing"))), -1);

    // Hard links are two names for one file, so their identities have to be equal.
    EXPECT_EQ(Io::fileId(path(a)), Io::fileId(path(scratch.file("aLink"))));
    EXPECT_NE(Io::fileId(path(a)), Io::fileId(path(b)));
    // fileSize answers -1 for a missing file, but fileId throws, and its message adds the system's
    // reason.
    try {
        Io::fileId(path(scratch.file("missing")));
        ADD_FAILURE() << "no exception";
    } catch (Tessra::Exception const& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open/read/write file '" + scratch.file("missing") + "': No such file or directory");
    }
}

TEST(FileSystemTest, FileIdentityTellsFileSystemsApart) {
    // The roots of several virtual file systems share one inode number.
    std::vector<std::string> sameInode;
    struct stat first;
    for (char const* root : {"/proc", "/sys", "/dev", "/dev/pts", "/dev/shm", "/run"}) {
        struct stat status;
        if (::stat(root, &status) != 0) {
            // Not every system mounts all of these, so a root that cannot be examined is passed
            // over.
            continue;
        }
        // The first root found becomes the reference; a later one is kept only if it has the same
        // inode number on a different device.
        if (sameInode.empty()) {
            first = status;
            sameInode.push_back(root);
        } else if (status.st_ino == first.st_ino && status.st_dev != first.st_dev) {
            sameInode.push_back(root);
        }
    }
    if (sameInode.size() < 2) {
        GTEST_SKIP() << "no two file systems with the same inode number here";
    }
    // Inode numbers are unique only within one file system, so the identity has to take in the
    // device as well.
    EXPECT_NE(Io::fileId(path(sameInode[0])), Io::fileId(path(sameInode[1])));
}

TEST(FileSystemTest, CreateDirs) {
    TemporaryFolder const scratch;
    EXPECT_TRUE(Io::createDirs(path(scratch.file("x/y/z"))));
    EXPECT_TRUE(Io::dirExists(path(scratch.file("x/y/z"))));
    EXPECT_TRUE(Io::createDirs(path(scratch.file("x/y/z")))); // all there already
    // The text passed is x\w/ with a single backslash, which has to act as a separator; the
    // trailing slash must not matter. The result is the folder x/w.
    EXPECT_TRUE(Io::createDirs(path(scratch.file("x\\w/"))));
    EXPECT_TRUE(Io::dirExists(path(scratch.file("x/w"))));

    writeFile(scratch.file("file"), "");
    // A plain file stops the creation both as a parent and as the last part of the path.
    EXPECT_FALSE(Io::createDirs(path(scratch.file("file/sub"))));
    EXPECT_FALSE(Io::createDirs(path(scratch.file("file"))));

    // With a null buffer, getcwd allocates the result itself on this platform, so it has to be
    // freed below.
    char* const previous = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(scratch.path().c_str()), 0);
    // The result is kept and checked after the return to the old folder, so that later tests do
    // not run inside a folder that is about to be removed.
    bool const relative = Io::createDirs(path("r1/r2"));
    ASSERT_EQ(::chdir(previous), 0);
    ::free(previous);
    EXPECT_TRUE(relative);
    EXPECT_TRUE(Io::dirExists(path(scratch.file("r1/r2"))));
}

TEST(FileSystemTest, FileTimeStamps) {
    TemporaryFolder const scratch;
    std::string const file = scratch.file("f");
    writeFile(file, "x");
    timespec const times[2] = {{1000, 111}, {2000, 222}}; // access, modification
    // Setting the times also moves the file's status change time to the present, which the check
    // further down relies on.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    Tessra::Optional<Io::TimeStamp> const modified = Io::getFileTimeStamp(path(file), Io::MODIFICATION_TIME);
    ASSERT_TRUE(modified.hasValue());
    // Different numbers for seconds and nanoseconds in both stamps would reveal swapped times or a
    // lost fraction.
    EXPECT_EQ(modified.value(), (Io::TimeStamp{2000, 222}));
    Tessra::Optional<Io::TimeStamp> const accessed = Io::getFileTimeStamp(path(file), Io::ACCESS_TIME);
    ASSERT_TRUE(accessed.hasValue());
    EXPECT_EQ(accessed.value(), (Io::TimeStamp{1000, 111}));
    Tessra::Optional<Io::TimeStamp> const changed = Io::getFileTimeStamp(path(file), Io::STATUS_CHANGE_TIME);
    ASSERT_TRUE(changed.hasValue());
    // This time cannot be set through utimensat; it comes from the clock, so only a lower bound
    // can be tested.
    EXPECT_GT(changed.value().seconds, 2000);

    EXPECT_FALSE(Io::getFileTimeStamp(path(scratch.path().string()), Io::MODIFICATION_TIME).hasValue());
    EXPECT_FALSE(Io::getFileTimeStamp(path(scratch.file("missing")), Io::MODIFICATION_TIME).hasValue());
    // The file is looked at before the type: a missing file gives an empty result even with an
    // invalid type, while the same type throws for the existing file below.
    EXPECT_FALSE(Io::getFileTimeStamp(path(scratch.file("missing")), Io::FileTimeStampType(3)).hasValue());
    try {
        Io::getFileTimeStamp(path(file), Io::FileTimeStampType(3));
        ADD_FAILURE() << "no exception";
    } catch (Tessra::Exception const& e) {
        EXPECT_EQ(std::string(e.what()).rfind("STOP@", 0), 0u) << e.what();
    }
}

TEST(FileSystemTest, TimeStampOrder) {
    struct Case {
        Io::TimeStamp a;
        Io::TimeStamp b;
        bool less;
        bool equal;
    };
    // Seconds decide first: {4, 9} comes before {5, 0} although 9 is more than 0. Nanoseconds
    // count only when the seconds are equal, and the row with -1 shows that seconds are signed.
    Case const cases[] = {
        {{5, 1}, {5, 2}, true, false},   {{5, 2}, {5, 1}, false, false}, {{4, 9}, {5, 0}, true, false},
        {{5, 0}, {4, 9}, false, false},  {{5, 5}, {5, 5}, false, true},  {{-1, 0}, {0, 0}, true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.a.seconds) + "." + std::to_string(c.a.nanoseconds));
        EXPECT_EQ(c.a < c.b, c.less);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
}

TEST(FileSystemTest, WorkingDirectory) {
    TemporaryFolder const scratch;
    char* const previous = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(scratch.path().c_str()), 0);
    FilePath const working = Io::workingDirectory();
    // The old folder is restored before the comparison, so the process has left scratch by the
    // time it is removed.
    ASSERT_EQ(::chdir(previous), 0);
    ::free(previous);
    // The expected text has no trailing separator, unlike the folders that getFiles lists.
    EXPECT_EQ(utf8(working.text()), scratch.path().string());
}

#include "base/io/LinkFollowing.h"
#include "base/io/FileOutputStream.h"
#include "base/io/FileReplacement.h"
#include "base/io/FileWriter.h"
#include "base/io/FilesRead.h"
#include "base/system/Unix.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/OtherUsers.h"
#include "tests/support/OutputFiles.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/RestrictedRuns.h"
#include "tests/support/SanitizerOptions.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/UmaskSetting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Tessra {
namespace {

namespace fs = std::filesystem;
using Testing::messageOf;
using Testing::ProgramResult;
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

// What a writer says of `path`, and whether it is a replacement, which looks at the file it replaces
// before it makes its own.
struct WriterOf {
    char const* name;
    bool replaces;
    std::function<void()> write;
};

// Every way of writing a file: the text writer appending as the log does, the file stream, the
// checks of both forms of replacement and a replacement.
std::vector<WriterOf> writersOf(FilePath const& path) {
    return {
        {"an appending text writer", false, [path] { FileWriter(path, FileWriter::APPEND) << "new"; }},
        {"a file stream", false, [path] { Io::FileOutputStream(path).write("new", 3); }},
        {"the check of a locked replacement", true, [path] { Io::checkReplaceable(path); }},
        {"the check of a stream replacement", true, [path] { Io::checkReplaceable<Io::FileReplacement>(path); }},
        {"a locked replacement", true,
         [path] { Io::replaceFile(path, [](Io::OutputFile file) { Testing::writeText(std::move(file), "new"); }); }},
    };
}

// The errno of the system's open of `path` for writing, with `flags`; 0 where it opens the file.
int openError(std::string const& path, int const flags) {
    int const opened = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | flags, 0666);
    int const error = opened < 0 ? errno : 0;
    if (opened >= 0) {
        ::close(opened);
    }
    return error;
}

// A path that ends on a mark of a folder, '/' or '.' after its last name, is refused by every writer
// with the system's own answer, naming it, and nothing is written: what an open that makes the file
// answers for a writer that makes it (a '/' after any name: EISDIR; a "." after a file: ENOTDIR,
// after a missing name: ENOENT), and for a replacement that or what an open of the file there
// answers (ENOTDIR after a file, ENOENT after a missing name). A link whose own text ends on '/' is
// the same.
TEST_F(LinkFollowingTest, APathEndingOnAMarkOfAFolderIsRefusedAsTheSystemRefusesIt) {
    fs::create_symlink("real/file.txt/", mFolder.path() / "slashed");
    struct Case {
        std::string path;
        // The system's answer to an open that makes the file, and to one of a file that is there.
        int made;
        int opened;
    };
    Case const cases[] = {
        {"real/file.txt/", EISDIR, ENOTDIR},    {"real/file.txt/.", ENOTDIR, ENOTDIR},
        {"real/file.txt/./", ENOTDIR, ENOTDIR}, {"real/new.txt/", EISDIR, ENOENT},
        {"real/new.txt/.", ENOENT, ENOENT},     {"real/sub/", EISDIR, EISDIR},
        {"real/sub/.", EISDIR, EISDIR},         {"relative/", EISDIR, ENOTDIR},
        {"dangling/", EISDIR, ENOENT},          {"slashed", EISDIR, ENOTDIR},
    };
    for (Case const& test : cases) {
        std::string const path = mFolder.file(test.path);
        SCOPED_TRACE(path);
        // The system's own answers, which make nothing.
        EXPECT_EQ(openError(path, O_CREAT), test.made);
        EXPECT_EQ(openError(path, 0), test.opened);
        std::string const refused = "Cannot open/read/write file '" + path + "': ";
        for (WriterOf const& writer : writersOf(pathOf(path))) {
            SCOPED_TRACE(writer.name);
            std::string const message = messageOf(writer.write);
            bool const made = message.rfind(refused + std::strerror(test.made), 0) == 0;
            bool const opened = message.rfind(refused + std::strerror(test.opened), 0) == 0;
            EXPECT_TRUE(made || (writer.replaces && opened)) << message;
        }
        EXPECT_EQ(readFile(real("file.txt")), "old");
        EXPECT_FALSE(fs::exists(real("new.txt")));
        EXPECT_EQ(fs::directory_iterator(real("sub")), fs::directory_iterator());
    }
}

// The system's links to what a process holds lead to that file or folder, not to what their text
// names, and every writer follows them there: "/proc/self/fd/N" and "/dev/fd/N" of a file whose name
// another file has taken since (their text names that one) reach the file held open; and
// "/proc/<pid>/root" and "/proc/<pid>/cwd" of a process with mounts of its own (as a service with a
// private /tmp) reach what that process sees, a file system mounted over a folder of the test, never
// the folder under it that this process sees by the same path.
TEST_F(LinkFollowingTest, ALinkToWhatAProcessHoldsLeadsToIt) {
    fs::path const held = mFolder.path() / "held.txt";
    writeFile(held, "");
    int const descriptor = ::open(held.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::unlink(held.c_str()), 0);
    // The text of the link to the file held names its old path, " (deleted)" added.
    fs::path const decoy = mFolder.path() / "held.txt (deleted)";
    writeFile(decoy, "another file");
    std::string const number = std::to_string(descriptor);
    for (std::string const& link : {"/proc/self/fd/" + number, "/dev/fd/" + number}) {
        SCOPED_TRACE(link);
        ASSERT_EQ(::ftruncate(descriptor, 0), 0);
        FileWriter(pathOf(link), FileWriter::APPEND) << "new";
        char bytes[16] = {};
        EXPECT_EQ(std::string(bytes, std::size_t(std::max<ssize_t>(::pread(descriptor, bytes, sizeof(bytes), 0), 0))),
                  "new");
        EXPECT_EQ(readFile(decoy), "another file");
        Optional<Unix::FileIdentity> const identity = Unix::identityOf(pathOf(link));
        ASSERT_TRUE(identity.hasValue());
        EXPECT_TRUE(identity.value() == Unix::identityOf(descriptor).value());
    }
    ::close(descriptor);

    Testing::RunPrefix const& ownMounts = Testing::ownMountNamespaceRun();
    if (!ownMounts.available()) {
        GTEST_SKIP() << ownMounts.unavailable;
    }
    // The folder "mounted", with "inner" in it, as this process sees it and, with a file system of its
    // own mounted over it that holds "inner" and "ready", as the other process does; that one works
    // in it.
    fs::path const mounted = mFolder.path() / "mounted";
    fs::create_directories(mounted / "inner");
    std::vector<std::string> const command = ownMounts.around(
        "/bin/sh", {"-c", "mount -t tmpfs tmpfs \"$1\" && cd \"$1\" && mkdir inner && : >ready && exec sleep 600", "sh",
                    mounted.string()});
    Testing::StartedProgram const process(command.front(),
                                          std::vector<std::string>(command.begin() + 1, command.end()));
    std::string const proc = "/proc/" + std::to_string(process.pid());
    // Through the system's own walk of the link: the other process's "inner", once it is made.
    fs::path const theirs = proc + "/root" + (mounted / "inner").string();
    while (!fs::exists(theirs.parent_path() / "ready")) {
        // The process's state, the third field of its status: 'Z' once it has ended.
        std::string pid;
        std::string name;
        char state = 'Z';
        std::ifstream(proc + "/stat") >> pid >> name >> state;
        ASSERT_NE(state, 'Z') << "the process with mounts of its own ended";
        ::usleep(10000);
    }
    for (std::string const& link : {proc + "/root" + (mounted / "inner").string(), proc + "/cwd/inner"}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(messageOf([&] { FileWriter(pathOf(link + "/out.txt"), FileWriter::APPEND) << "theirs"; }),
                  "<no exception>");
        EXPECT_EQ(readFile(theirs / "out.txt"), "theirs");
        EXPECT_FALSE(fs::exists(mounted / "inner/out.txt"));
        fs::remove(theirs / "out.txt");
    }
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
                Io::replaceFile(pathOf(path), [](Io::OutputFile file) { Testing::writeText(std::move(file), "new"); });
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

// A regular file in a sticky folder that every user or its group may write (as /tmp), or a pipe in
// one that every user may write, whose owner is neither this user nor the folder's owner, is one
// another user may have planted there: every open for writing (the text writer appending as the log
// does, the file stream) and both forms of replacement with their checks refuse it, naming it and
// its cause, whatever the system's own protection of such files is set to; a file keeps its bytes
// and a pipe's reader gets none. Any other file or pipe is written.
TEST_F(LinkFollowingTest, AFileOrPipePlantedInASharedStickyFolderIsRefusedByEveryWriter) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the administrator can plant a file owned by another user";
    }
    struct Case {
        char const* name;
        mode_t folderMode;
        uid_t owner;
        bool pipe;
        // Who may write the folder, as the refusal says; null where the entry is written.
        char const* refusedAs;
    };
    Case const cases[] = {
        {"this user's file in a shared sticky folder", 01777, ::geteuid(), false, nullptr},
        {"the folder owner's file in a shared sticky folder", 01777, Testing::FOLDER_OWNER, false, nullptr},
        {"a third user's file in a shared sticky folder", 01777, Testing::OTHER_USER, false, "every user"},
        {"a third user's file in a folder every user may write, not sticky", 0777, Testing::OTHER_USER, false, nullptr},
        {"a third user's file in a sticky folder its group may write", 01775, Testing::OTHER_USER, false, "its group"},
        {"a third user's file in a sticky folder only its owner may write", 01755, Testing::OTHER_USER, false, nullptr},
        {"this user's pipe in a shared sticky folder", 01777, ::geteuid(), true, nullptr},
        {"a third user's pipe in a shared sticky folder", 01777, Testing::OTHER_USER, true, "every user"},
        {"a third user's pipe in a sticky folder its group may write", 01775, Testing::OTHER_USER, true, nullptr},
    };
    fs::path const shared = mFolder.path() / "shared";
    FilePath const path = pathOf(shared / "file.txt");
    struct Writer {
        char const* name;
        std::function<void()> write;
        // Whether the writer puts "new" into a file it is let write; the checks write nothing.
        bool writes;
    };
    Writer const writers[] = {
        {"an appending text writer", [&] { FileWriter(path, FileWriter::APPEND) << "new"; }, true},
        {"a file stream", [&] { Io::FileOutputStream(path).write("new", 3); }, true},
        {"the check of a locked replacement", [&] { Io::checkReplaceable(path); }, false},
        {"the check of a stream replacement", [&] { Io::checkReplaceable<Io::FileReplacement>(path); }, false},
        {"a locked replacement",
         [&] { Io::replaceFile(path, [](Io::OutputFile file) { Testing::writeText(std::move(file), "new"); }); }, true},
        {"a stream replacement",
         [&] {
             Io::FileReplacement replacement(path);
             replacement.stream().write("new", 3);
             replacement.commit();
         },
         true},
    };
    for (Case const& test : cases) {
        for (Writer const& writer : writers) {
            SCOPED_TRACE(std::string(test.name) + ", " + writer.name);
            fs::remove_all(shared);
            fs::create_directory(shared);
            ASSERT_EQ(::chmod(shared.c_str(), test.folderMode), 0);
            ASSERT_EQ(::chown(shared.c_str(), Testing::FOLDER_OWNER, Testing::FOLDER_OWNER), 0);
            int reader = -1;
            if (test.pipe) {
                ASSERT_EQ(::mkfifo((shared / "file.txt").c_str(), 0666), 0);
                reader = ::open((shared / "file.txt").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                ASSERT_GE(reader, 0);
            } else {
                writeFile(shared / "file.txt", "old");
            }
            ASSERT_EQ(::chown((shared / "file.txt").c_str(), test.owner, test.owner), 0);
            ASSERT_EQ(::chmod((shared / "file.txt").c_str(), 0666), 0);
            std::string const message = messageOf(writer.write);
            std::string received;
            if (test.pipe) {
                char bytes[16];
                ssize_t const count = ::read(reader, bytes, sizeof(bytes));
                received.assign(bytes, std::size_t(std::max<ssize_t>(count, 0)));
                ::close(reader);
            }
            if (test.refusedAs != nullptr) {
                std::string const refusal = std::string(test.pipe ? "The pipe '" : "The file '") +
                                            (shared / "file.txt").string() + "' is not written: it lies in '" +
                                            shared.string() + "', a sticky folder that " + test.refusedAs +
                                            " may write, and belongs to " + Testing::ownerNamed(test.owner);
                EXPECT_EQ(message.rfind(refusal, 0), 0u) << message;
                EXPECT_EQ(test.pipe ? received : readFile(shared / "file.txt"), test.pipe ? "" : "old");
            } else {
                EXPECT_EQ(message, "<no exception>");
                if (test.pipe) {
                    EXPECT_EQ(received, writer.writes ? "new" : "");
                }
            }
        }
    }
}

// A pipe that no process reads is refused at once, naming it, by every open for writing: nothing
// waits for a reader that may never come. (A check opens no pipe: its reader would see the end of
// the data when the check let it go.)
TEST_F(LinkFollowingTest, APipeWithoutAReaderIsRefusedAtOnce) {
    fs::path const pipe = mFolder.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    FilePath const path = pathOf(pipe);
    std::pair<char const*, std::function<void()>> const writers[] = {
        {"an appending text writer", [&] { FileWriter(path, FileWriter::APPEND) << "new"; }},
        {"a file stream", [&] { Io::FileOutputStream(path).write("new", 3); }},
        {"a stream replacement", [&] { Io::FileReplacement replacement(path); }},
    };
    for (auto const& [name, write] : writers) {
        SCOPED_TRACE(name);
        EXPECT_EQ(messageOf(write), "Cannot open/read/write file '" + pipe.string() + "': the pipe has no reader");
    }
}

// Runs only when started by the test below, under a tracer that holds it between its walk of the
// path and its open: appends "new" to the file the environment names, and prints what came of it.
TEST(LinkFollowingChildTest, DISABLED_WriterOfTheNamedFile) {
    char const* const path = std::getenv("TESSRA_WALK_TEST_FILE");
    ASSERT_NE(path, nullptr);
    std::cerr << "written: " << messageOf([&] { FileWriter(FilePath(String::fromUtf8(path)), FileWriter::APPEND) << "new"; })
              << "\n";
}

// Runs only when started by the test below, under a tracer that fails looks at some entry's status:
// judges the file the environment names as a replacement judges the file it would rename its new
// content over (the dry run of a replacement through a stream, which takes no lock on it), and
// prints what came of it.
TEST(LinkFollowingChildTest, DISABLED_JudgeOfTheNamedFile) {
    char const* const path = std::getenv("TESSRA_WALK_TEST_FILE");
    ASSERT_NE(path, nullptr);
    std::cerr << "judged: " << messageOf([&] {
        Io::checkReplaceable<Io::FileReplacement>(FilePath(String::fromUtf8(path)));
    }) << "\n";
}

// Runs only when started by the test below, under a tracer that fails one look at the status of the
// file it replaces: replaces the file the environment names with "new", and prints what came of it.
TEST(LinkFollowingChildTest, DISABLED_ReplacerOfTheNamedFile) {
    char const* const path = std::getenv("TESSRA_WALK_TEST_FILE");
    ASSERT_NE(path, nullptr);
    std::cerr << "replaced: " << messageOf([&] {
        Io::replaceFile(FilePath(String::fromUtf8(path)), [](Io::OutputFile file) {
            FileWriter writer(std::move(file), 0);
            writer << "new";
            writer.close();
        });
    }) << "\n";
}

// Why strace cannot hold a process of this test here, or empty when it can.
std::string whyNoTracedRun() {
    ProgramResult const result = Testing::runProgram(
        "/bin/sh", {"-c", "command -v strace >/dev/null || { echo 'strace is not installed'; exit 1; }; "
                          "strace -D -f -qq -o /dev/null /bin/true 2>&1"});
    return result.exitCode == 0 ? "" : "strace cannot trace a process here: " + result.standardOutput;
}

// The flags of the walk's look at an entry (O_PATH | O_NOFOLLOW | O_CLOEXEC), as /proc/<pid>/syscall
// shows them.
constexpr char const* WALK_LOOK_FLAGS = "0x2a0000";
// How long the tracer holds the writer once its walk has looked at the last name: time for the
// script to change the path, not a measure.
constexpr char const* HELD_LOOK_MICROSECONDS = "2000000";

// What is put into the path after the walk and before the open is never followed: a link another
// user plants under the last name is refused, naming it, and its target keeps its bytes; a folder
// on the way swapped for a link leaves the file written in the folder the walk held. strace holds
// the writer inside the walk's look at the last name (the look done, its return delayed) while the
// script changes the path, and the script checks that the writer is still held once it has.
TEST_F(LinkFollowingTest, WhatIsPutInThePathAfterTheWalkIsNeverFollowed) {
    if (std::string const why = whyNoTracedRun(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    fs::path const shared = mFolder.path() / "shared";
    fs::path const victim = mFolder.path() / "victim.txt";
    fs::create_directories(shared / "sub");
    fs::create_directory(mFolder.path() / "elsewhere");
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    struct Case {
        char const* name;
        bool administratorOnly;
        fs::path folder;
        fs::path file;
        std::string change;
        std::string outcome;
    };
    std::string const other = std::to_string(Testing::OTHER_USER);
    Case const cases[] = {
        {"a link another user plants under the last name", true, shared, shared / "log",
         "ln -s '" + victim.string() + "' '" + (shared / "log").string() + "' && chown -h " + other + ":" + other +
             " '" + (shared / "log").string() + "'",
         "written: The link '" + (shared / "log").string() + "' is not followed"},
        {"a folder on the way swapped for a link", false, shared / "sub", shared / "sub/log",
         "mv '" + (shared / "sub").string() + "' '" + (shared / "moved").string() + "' && ln -s '" +
             (mFolder.path() / "elsewhere").string() + "' '" + (shared / "sub").string() + "'",
         "written: <no exception>"},
    };
    std::string const self = fs::read_symlink("/proc/self/exe").string();
    for (Case const& test : cases) {
        if (test.administratorOnly && ::geteuid() != 0) {
            continue;
        }
        SCOPED_TRACE(test.name);
        writeFile(victim, "this user's");
        std::string const script =
            "strace -D -f -qq -o /dev/null -P '" + test.folder.string() + "' -e trace=openat -e inject=openat:delay_exit=" +
            HELD_LOOK_MICROSECONDS + " \"$@\" & run=$!; look() { set -- $(cat /proc/$run/syscall 2>/dev/null); " +
            "[ \"$1\" = 257 ] && [ \"$4\" = " + WALK_LOOK_FLAGS + " ] && folder=$(readlink /proc/$run/fd/$(($2))); }; " +
            "until look && [ \"$folder\" = '" + test.folder.string() + "' ]; do " +
            "kill -0 $run 2>/dev/null || { wait $run; exit 93; }; sleep 0.01; done; " + test.change +
            " || exit 94; look || exit 95; wait $run";
        ProgramResult const result = Testing::runProgram(
            "/bin/sh",
            {"-c", script, "sh", self, "--gtest_also_run_disabled_tests",
             "--gtest_filter=LinkFollowingChildTest.DISABLED_WriterOfTheNamedFile"},
            "",
            // A sanitizer's leak checker cannot run in a process that strace traces.
            {"TESSRA_WALK_TEST_FILE=" + test.file.string(),
             "ASAN_OPTIONS=" + Testing::addressSanitizerOptionsWith("detect_leaks=0")});
        ASSERT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_NE(result.standardError.find(test.outcome), std::string::npos) << result.standardError;
        EXPECT_EQ(readFile(victim), "this user's");
        EXPECT_FALSE(fs::exists(mFolder.path() / "elsewhere/log"));
        fs::remove_all(shared / "log");
    }
    EXPECT_EQ(readFile(shared / "moved/log"), "new");
}

// An entry whose status, or its folder's, cannot be read is never passed unjudged: the walk of a
// writer and the replacement's judgement of the file it would rename over refuse it with the
// system's error, naming what could not be read, where the rule of planted entries would have judged
// it. strace fails every look at the status of one entry (EIO) while the writer or the judgement runs
// in the folder `shared`, where the link "log" leads to the file "file.txt"; the file keeps its
// bytes. strace matches a path by the file it names where strace starts, and a name that names no
// file there by its text alone: the judged row starts in the test's folder, where "file.txt" names
// nothing, so that only the look at the entry by its name in its folder fails (the replacement's
// judgement), not the walk's look at the entry it opened (by its descriptor), which would refuse it
// first.
TEST_F(LinkFollowingTest, AnEntryWhoseStatusCannotBeReadIsNeverPassed) {
    if (std::string const why = whyNoTracedRun(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    fs::path const shared = mFolder.path() / "shared";
    fs::create_directory(shared);
    fs::create_symlink("file.txt", shared / "log");
    struct Case {
        char const* name;
        // Where the tracer and its child start.
        fs::path start;
        std::string unreadable;
        char const* child;
        std::string file;
        std::string outcome;
    };
    std::string const failed = "Cannot open/read/write file '";
    std::string const cause = "': " + std::string(std::strerror(EIO));
    Case const cases[] = {
        {"the folder of a link, written through it", shared, shared.string(), "Writer", "log",
         "written: " + failed + "." + cause},
        {"the file written", shared, (shared / "file.txt").string(), "Writer", "file.txt",
         "written: " + failed + "file.txt" + cause},
        {"the file a replacement would replace, judged by its name in its folder", mFolder.path(), "file.txt", "Judge",
         "shared/file.txt", "judged: " + failed + "shared/file.txt" + cause},
    };
    ASSERT_FALSE(fs::exists(mFolder.path() / "file.txt"));
    std::string const self = fs::read_symlink("/proc/self/exe").string();
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        writeFile(shared / "file.txt", "this user's");
        std::string const lookAtStatus = "fstat,newfstatat,statx";
        ProgramResult const result = Testing::runProgram(
            "/usr/bin/env",
            {"strace", "-f", "-qq", "-o", "/dev/null", "-P", test.unreadable, "-e", "trace=" + lookAtStatus, "-e",
             "inject=" + lookAtStatus + ":error=EIO", self, "--gtest_also_run_disabled_tests",
             std::string("--gtest_filter=LinkFollowingChildTest.DISABLED_") + test.child + "OfTheNamedFile"},
            test.start.string(),
            // A sanitizer's leak checker cannot run in a process that strace traces.
            {"TESSRA_WALK_TEST_FILE=" + test.file,
             "ASAN_OPTIONS=" + Testing::addressSanitizerOptionsWith("detect_leaks=0")});
        ASSERT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_NE(result.standardError.find(test.outcome), std::string::npos) << result.standardError;
        EXPECT_EQ(readFile(shared / "file.txt"), "this user's");
    }
}

} // namespace
// The number of the traced calls of one thread, in a trace of strace -f, up to and with the last
// whose line holds `text`; 0 where none does. strace counts the calls of each thread apart.
int lastCallWith(std::string const& trace, std::string const& text) {
    std::istringstream lines(trace);
    std::map<std::string, int> counts;
    int last = 0;
    for (std::string line; std::getline(lines, line);) {
        // A call that another thread's line interrupted goes on in a line of its own.
        if (line.find(" resumed>") != std::string::npos) {
            continue;
        }
        int const count = ++counts[line.substr(0, line.find(' '))];
        if (line.find(text) != std::string::npos) {
            last = count;
        }
    }
    return last;
}

// A replacement gives the new file the mode of the file it replaces, narrowed for another user's:
// where the status of that file cannot be read once the new content is written, it cannot tell which
// bits the content may keep, and is refused rather than opening it to more users. The file keeps its
// bytes and its private mode, and nothing is left beside it. strace fails the replacement's last
// look at the file's status (EIO), which a first, untouched run of the same replacement counts among
// the looks at the entries of its folder.
TEST_F(LinkFollowingTest, AReplacementThatCannotReadTheReplacedFilesStatusIsRefused) {
    if (std::string const why = whyNoTracedRun(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    fs::path const shared = mFolder.path() / "shared";
    fs::create_directory(shared);
    // A new file is readable by every user under this umask; the replaced one by its owner alone.
    Testing::UmaskSetting const umask(022);
    std::string const self = fs::read_symlink("/proc/self/exe").string();
    auto const replaced = [&](std::vector<std::string> const& injection, fs::path const& trace) {
        writeFile(shared / "file.txt", "this user's");
        EXPECT_EQ(::chmod((shared / "file.txt").c_str(), 0600), 0);
        std::vector<std::string> arguments = {
            "strace", "-f", "-qq", "-o", trace.string(), "-P", shared.string(), "-e", "trace=newfstatat"};
        arguments.insert(arguments.end(), injection.begin(), injection.end());
        arguments.insert(arguments.end(), {self, "--gtest_also_run_disabled_tests",
                                           "--gtest_filter=LinkFollowingChildTest.DISABLED_ReplacerOfTheNamedFile"});
        // A sanitizer's leak checker cannot run in a process that strace traces.
        return Testing::runProgram("/usr/bin/env", arguments, shared.string(),
                                   {"TESSRA_WALK_TEST_FILE=file.txt",
                                    "ASAN_OPTIONS=" + Testing::addressSanitizerOptionsWith("detect_leaks=0")});
    };
    // Step 1: the looks of an untouched replacement; its last at the file is the one before the rename.
    ProgramResult const counted = replaced({}, mFolder.path() / "counted.trace");
    ASSERT_EQ(counted.exitCode, 0) << counted.standardError;
    ASSERT_NE(counted.standardError.find("replaced: <no exception>"), std::string::npos) << counted.standardError;
    int const lastLook = lastCallWith(readFile(mFolder.path() / "counted.trace"), "\"file.txt\"");
    ASSERT_GT(lastLook, 0);

    // Step 2: that look fails.
    ProgramResult const result = replaced({"-e", "inject=newfstatat:error=EIO:when=" + std::to_string(lastLook)},
                                          mFolder.path() / "failed.trace");
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_NE(result.standardError.find("replaced: Cannot open/read/write file 'file.txt': " +
                                        std::string(std::strerror(EIO))),
              std::string::npos)
        << result.standardError;
    EXPECT_EQ(readFile(shared / "file.txt"), "this user's");
    struct stat status {};
    ASSERT_EQ(::stat((shared / "file.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 1);
}

} // namespace Tessra

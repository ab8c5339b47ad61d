#include "base/io/FileReplacement.h"
#include "base/common/Exception.h"
#include "base/io/FileWriter.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/HeldFile.h"
#include "tests/support/OtherUsers.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/UmaskSetting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Tessra {
namespace {

namespace fs = std::filesystem;
using Testing::messageOf;
using Testing::readFile;
using Testing::writeFile;

// Writes `text` through a text writer into the file replacing `target`, as the settings, results
// and report writers do.
void replaceWithText(FilePath const& target, std::string const& text) {
    Io::replaceFile(target, [&](Io::OutputFile file) {
        FileWriter writer(std::move(file), 0);
        writer << text.c_str();
        writer.close();
    });
}

// The same through the stream form, as the caches and the packer write.
void replaceThroughStream(FilePath const& target, std::string const& text) {
    Io::FileReplacement replacement(target);
    replacement.stream().write(text.data(), std::int64_t(text.size()));
    replacement.commit();
}

using Writer = void (*)(FilePath const&, std::string const&);

struct WriterCase {
    char const* name;
    Writer write;
};

WriterCase const WRITERS[] = {{"path", replaceWithText}, {"stream", replaceThroughStream}};

std::vector<std::string> entriesOf(fs::path const& folder) {
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class FileReplacementTest : public ::testing::Test {
protected:
    Testing::TemporaryFolder mFolder{"tessra-replacement"};
};

// A full disk fails either form with the target's name and the reason; the previous content stays
// and no temporary file is left.
TEST_F(FileReplacementTest, AFullDiskKeepsThePreviousContent) {
    constexpr rlim_t ROOM = 1024;
    std::string const large(64 * 1024, 'x');
    for (WriterCase const& writer : WRITERS) {
        SCOPED_TRACE(writer.name);
        writeFile(mFolder.path() / "target.txt", "previous");
        std::string message;
        {
            Testing::FileSizeLimit const fullDisk(ROOM);
            message = messageOf([&] { writer.write(mFolder.filePath("target.txt"), large); });
        }
        EXPECT_NE(message.find(mFolder.file("target.txt")), std::string::npos) << message;
        EXPECT_NE(message.find("File too large"), std::string::npos) << message;
        EXPECT_EQ(readFile(mFolder.path() / "target.txt"), "previous");
        EXPECT_EQ(entriesOf(mFolder.path()), std::vector<std::string>{"target.txt"});
    }
}

// The replaced file keeps its permission bits; a link stays a link and the file at its end (through
// a relative link, an absolute one and a chain of both) gets the content, also when it is missing.
TEST_F(FileReplacementTest, ModeAndLinksAreKept) {
    for (WriterCase const& writer : WRITERS) {
        SCOPED_TRACE(writer.name);
        Testing::TemporaryFolder const folder("tessra-replacement-links");
        fs::create_directories(folder.path() / "real");
        writeFile(folder.path() / "real/private.txt", "previous");
        ::chmod(folder.file("real/private.txt").c_str(), 0600);
        fs::create_symlink("real/private.txt", folder.path() / "relative");
        fs::create_symlink(folder.path() / "relative", folder.path() / "chain");
        fs::create_symlink("real/new.txt", folder.path() / "dangling");

        writer.write(folder.filePath("real/private.txt"), "one");
        EXPECT_EQ(readFile(folder.path() / "real/private.txt"), "one");
        EXPECT_EQ(fs::status(folder.path() / "real/private.txt").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);

        writer.write(folder.filePath("chain"), "two");
        writer.write(folder.filePath("dangling"), "three");
        for (char const* const link : {"relative", "chain", "dangling"}) {
            EXPECT_TRUE(fs::is_symlink(folder.path() / link)) << link;
        }
        EXPECT_EQ(readFile(folder.path() / "real/private.txt"), "two");
        EXPECT_EQ(fs::status(folder.path() / "real/private.txt").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(readFile(folder.path() / "real/new.txt"), "three");
        EXPECT_EQ(entriesOf(folder.path() / "real"), (std::vector<std::string>{"new.txt", "private.txt"}));
    }
}

// A device has no content to keep and nothing may be renamed over it: it is written directly.
TEST_F(FileReplacementTest, ADeviceIsWrittenDirectly) {
    for (WriterCase const& writer : WRITERS) {
        SCOPED_TRACE(writer.name);
        writer.write(FilePath(String("/dev/null")), "discarded");
        EXPECT_TRUE(fs::is_character_file("/dev/null"));
        EXPECT_EQ(messageOf([&] {
                      writer.write(FilePath(String("/dev/full")), std::string(8192, 'x'));
                  }).find("No space left on device"),
                  0u + std::string("Cannot open/read/write file '/dev/full': ").size());
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
}

// A name as long as the system allows (255 bytes, here 250 and 255 of them, and one of two-byte
// characters) is replaced like any other: the temporary name is cut to fit beside it.
TEST_F(FileReplacementTest, TheLongestNamesAreReplaced) {
    std::string twoByteName;
    while (twoByteName.size() + 2 <= 254) {
        twoByteName += "\xc3\xa4";
    }
    for (std::string const& name : {std::string(246, 'n') + ".exr", std::string(255, 'n'), twoByteName}) {
        for (WriterCase const& writer : WRITERS) {
            SCOPED_TRACE(std::string(writer.name) + " " + std::to_string(name.size()));
            FilePath const target = mFolder.filePath(name);
            EXPECT_EQ(messageOf([&] { Io::checkReplaceable(target); }), "<no exception>");
            writer.write(target, "first");
            writer.write(target, "second");
            EXPECT_EQ(readFile(mFolder.path() / name), "second");
            EXPECT_EQ(entriesOf(mFolder.path()), std::vector<std::string>{name});
            fs::remove(mFolder.path() / name);
        }
    }
}

// A pipe is written directly when a process reads it; one without a reader is refused at once by
// either writer instead of waiting for a reader without end. The check passes a pipe: looking for
// its reader would end a reader that waits. "/dev/stdout" of a process whose output is a pipe is
// such a pipe, reached through the system's link to it.
TEST_F(FileReplacementTest, APipeNeedsAReader) {
    std::string const fifo = mFolder.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FilePath const target = mFolder.filePath("fifo");
    std::string const expected = "Cannot open/read/write file '" + fifo + "': the pipe has no reader";
    for (WriterCase const& writer : WRITERS) {
        SCOPED_TRACE(writer.name);
        EXPECT_EQ(messageOf([&] { writer.write(target, "lost"); }), expected);
    }

    int const reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    struct Pipe {
        FilePath path;
        int reader;
    };
    Pipe const pipes[] = {{target, reader},
                          {FilePath(String::fromUtf8(("/proc/self/fd/" + std::to_string(ends[1])).c_str())), ends[0]}};
    for (Pipe const& pipe : pipes) {
        EXPECT_EQ(messageOf([&] { Io::checkReplaceable(pipe.path); }), "<no exception>");
        for (WriterCase const& writer : WRITERS) {
            SCOPED_TRACE(std::string(writer.name) + " " + String::toNative(pipe.path.genericStr()).cStr());
            writer.write(pipe.path, "through the pipe");
            char received[64] = {};
            EXPECT_EQ(::read(pipe.reader, received, sizeof(received)), ssize_t(16));
            EXPECT_EQ(std::string(received), "through the pipe");
        }
    }
    for (int const descriptor : {reader, ends[0], ends[1]}) {
        ::close(descriptor);
    }
    EXPECT_EQ(entriesOf(mFolder.path()), std::vector<std::string>{"fifo"});
}

// Targets that cannot be replaced are found before any work, with the reason.
TEST_F(FileReplacementTest, CheckingFindsTargetsThatCannotBeReplaced) {
    fs::create_directories(mFolder.path() / "folder");
    writeFile(mFolder.path() / "existing.txt", "previous");
    fs::create_symlink("missing/file.txt", mFolder.path() / "link-to-missing-folder");
    struct Case {
        std::string target;
        char const* reason;
    };
    std::vector<Case> const cases = {
        {mFolder.file("new.txt"), nullptr},
        {mFolder.file("existing.txt"), nullptr},
        {"/dev/null", nullptr},
        {mFolder.file("missing/new.txt"), "No such file or directory"},
        {mFolder.file("link-to-missing-folder"), "No such file or directory"},
        {mFolder.file("folder"), "Is a directory"},
        {mFolder.file("existing.txt/new.txt"), "Not a directory"},
        {mFolder.file(std::string(256, 'n')), "File name too long"},
    };
    for (Case const& test : cases) {
        std::string const message =
            messageOf([&] { Io::checkReplaceable(FilePath(String::fromUtf8(test.target.c_str()))); });
        if (test.reason == nullptr) {
            EXPECT_EQ(message, "<no exception>") << test.target;
        } else {
            EXPECT_EQ(message, "Cannot open/read/write file '" + test.target + "': " + test.reason);
        }
    }
    // Nothing was left behind by the checks.
    EXPECT_EQ(entriesOf(mFolder.path()),
              (std::vector<std::string>{"existing.txt", "folder", "link-to-missing-folder"}));
    EXPECT_EQ(readFile(mFolder.path() / "existing.txt"), "previous");
}

// A target that another program holds under the writers' lock is refused by the check of a path
// replacement, which takes that lock, with the file and its role the caller names before the
// writer's own text; the file keeps its bytes and nothing is left beside it. Every other refusal
// is the check's own, and the stream form, which takes no lock on its target, passes.
TEST_F(FileReplacementTest, AHeldTargetIsRefusedByWhatItIs) {
    std::string const target = mFolder.file("outDepth.png");
    writeFile(target, "earlier");
    fs::create_directories(mFolder.path() / "folder");
    FilePath const path(String::fromUtf8(target.c_str()));
    String const what("The element image 'outDepth.png'");
    Testing::HeldFile const held(target);
    EXPECT_EQ(messageOf([&] { Io::checkReplaceableAs(what, path); }),
              "The element image 'outDepth.png' is held by another writer: FileWriter can't been opened for writing "
              "to the file that is already opened for writing.");
    EXPECT_EQ(messageOf([&] { Io::checkReplaceableAs(what, mFolder.filePath("folder")); }),
              "Cannot open/read/write file '" + mFolder.file("folder") + "': Is a directory");
    EXPECT_EQ(messageOf([&] { Io::checkReplaceableAs<Io::FileReplacement>(what, path); }), "<no exception>");
    EXPECT_EQ(readFile(target), "earlier");
    EXPECT_EQ(entriesOf(mFolder.path()), (std::vector<std::string>{"folder", "outDepth.png"}));
}

// Every step of a replacement after the walk works through descriptors, so the path of the staging
// folder and the temporary file, longer than the target's, is never opened: a target of the longest
// path the system opens is checked and written by either form, and one byte more is refused by each
// before anything is written, as an open by that path is; nothing is left behind either way.
TEST_F(FileReplacementTest, APathUpToTheSystemsLimitIsWrittenWhateverTheTemporarysNamesAdd) {
    // Folders of long names down to a path of the limit (PATH_MAX less its end).
    constexpr std::size_t LONGEST_PATH = PATH_MAX - 1;
    constexpr std::size_t FOLDER_NAME_LENGTH = 200;
    constexpr std::size_t SHORTEST_NAME = 10;
    fs::path folder = mFolder.path();
    while (folder.string().size() + 1 + FOLDER_NAME_LENGTH + 1 + SHORTEST_NAME < LONGEST_PATH) {
        folder /= std::string(FOLDER_NAME_LENGTH, 'd');
    }
    fs::create_directories(folder);
    for (std::size_t const length : {LONGEST_PATH, LONGEST_PATH + 1}) {
        std::string const target = folder.string() + "/" + std::string(length - folder.string().size() - 1, 'n');
        ASSERT_EQ(target.size(), length);
        FilePath const path(String::fromUtf8(target.c_str()));
        bool const fits = length == LONGEST_PATH;
        std::pair<char const*, std::function<void()>> const steps[] = {
            {"the check of a locked replacement", [&] { Io::checkReplaceable(path); }},
            {"the check of a stream replacement", [&] { Io::checkReplaceable<Io::FileReplacement>(path); }},
            {"a locked replacement", [&] { replaceWithText(path, "locked"); }},
            {"a stream replacement", [&] { replaceThroughStream(path, "stream"); }},
        };
        for (auto const& [name, step] : steps) {
            SCOPED_TRACE(std::string(name) + (fits ? " at the limit" : " past it"));
            std::string const message = messageOf(step);
            if (fits) {
                EXPECT_EQ(message, "<no exception>");
            } else {
                EXPECT_EQ(message, "Cannot open/read/write file '" + target + "': File name too long");
            }
        }
        EXPECT_EQ(entriesOf(folder),
                  fits ? std::vector<std::string>{fs::path(target).filename().string()} : std::vector<std::string>{});
        if (fits) {
            EXPECT_EQ(readFile(target), "stream");
            fs::remove(target);
        }
    }
}

// A replacement keeps the read, write and execute bits of a file of this user's own, never its
// setuid, setgid or sticky bit; over another user's file it gets the mode of a new file less what
// that file does not grant, so that neither that user's special bits nor its write bits for everyone
// pass to this user's content, and no save opens the content to more users than before.
TEST_F(FileReplacementTest, AReplacementKeepsNoSpecialBitsNorAnotherUsersMode) {
    constexpr mode_t UMASK = 022;
    Testing::UmaskSetting const umask(UMASK);
    struct Case {
        char const* name;
        uid_t owner;
        mode_t mode;
        mode_t expected;
    };
    std::vector<Case> cases = {{"this user's setuid, setgid and sticky program", ::geteuid(), 07755, 0755}};
    if (::geteuid() == 0) {
        cases.push_back({"another user's setuid file writable by everyone", Testing::OTHER_USER, 06777, 0666 & ~UMASK});
        // A share that shows every file as one owner shows the user's own private file so: its save
        // keeps it private.
        cases.push_back({"a private file shown as another user's", Testing::OTHER_USER, 0600, 0600});
    }
    for (Case const& test : cases) {
        for (WriterCase const& writer : WRITERS) {
            SCOPED_TRACE(std::string(test.name) + " " + writer.name);
            std::string const target = mFolder.file("target");
            writeFile(target, "previous");
            ASSERT_EQ(::chown(target.c_str(), test.owner, test.owner), 0);
            ASSERT_EQ(::chmod(target.c_str(), test.mode), 0);
            writer.write(mFolder.filePath("target"), "new");
            struct stat status {};
            ASSERT_EQ(::stat(target.c_str(), &status), 0);
            EXPECT_EQ(readFile(target), "new");
            EXPECT_EQ(status.st_mode & 07777, test.expected);
            EXPECT_EQ(status.st_uid, ::geteuid());
        }
    }
}

} // namespace
} // namespace Tessra

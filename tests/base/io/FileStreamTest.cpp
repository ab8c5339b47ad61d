/*
 * Exercises FileInputStream and FileOutputStream on real files in a temporary folder and on a few
 * devices, mostly by comparing whole exception messages. Written data can stay in the stream, so
 * each test flushes, closes or destroys the writer before it reads the file back by another route.
 * The write lock is tried within one process and across two, where runChildWriter starts this same
 * binary again and the exit code carries the child's verdict. Other cases follow one stream's
 * position, end flag and open state through seeks, put-backs, closing and moves.
 */
#include "base/io/FileInputStream.h"
#include "base/io/FileOutputStream.h"
#include "tests/base/io/StreamFixtures.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Tessra;
using namespace Tessra::Io;
using Tessra::Io::Testing::readAllBytes;
using Tessra::Io::Testing::readBytes;
using Tessra::Testing::readFile;
using Tessra::Testing::TemporaryFolder;
using Tessra::Testing::writeFile;

namespace {

// Compared as a whole, so the exact wording and spelling of the message are part of what the tests
// fix.
std::string const LOCK_REFUSED =
    "FileStream can't been opened for writing to the file that is already opened forwriting.";
// Output streams are expected to give this same text; only close() on a closed stream has a
// different one.
std::string const NOT_OPENED = "FileInputStream has not been opened.";

using Tessra::Testing::messageOf;

// The shared start of the failure messages. Some checks add ": " and the system's reason, and an
// empty path leaves just the two quotes.
std::string accessMessage(std::string const& path) {
    return "Cannot open/read/write file '" + path + "'";
}

// The length is passed along, so no terminating zero reaches the file.
void writeText(FileOutputStream& stream, std::string const& text) {
    stream.write(text.data(), std::int64_t(text.size()));
}

} // namespace

TEST(FileStreamTest, OpeningFailuresNameThePaths) {
    TemporaryFolder dir;
    writeFile(dir.file("a.bin"), "a");
    writeFile(dir.file("b.bin"), "b");
    // A failed open for reading gives no system reason, while a failed open for writing, checked
    // next, does.
    EXPECT_EQ(messageOf([&] { FileInputStream stream(dir.filePath("missing.bin")); }),
              accessMessage(dir.file("missing.bin")));
    EXPECT_EQ(messageOf([&] { FileOutputStream stream(dir.filePath("no/such/dir.bin")); }),
              accessMessage(dir.file("no/such/dir.bin")) + ": No such file or directory");
    EXPECT_EQ(messageOf([&] { FileInputStream stream{FilePath()}; }), accessMessage(""));

    FileInputStream stream(dir.filePath("a.bin"));
    // A second open is refused without giving up the first file: the read below still yields "a",
    // not "b".
    EXPECT_EQ(messageOf([&] { stream.open(dir.filePath("b.bin")); }),
              "Opening an instance of FileStream that has already been opened. Current file name: " +
                  dir.file("a.bin") + " Requested file name: " + dir.file("b.bin"));
    EXPECT_EQ(readAllBytes(stream), "a");
}

// Only regular files are read: a FIFO would block the open (no writer ever comes here), a device
// such as /dev/zero never ends and a folder has no bytes. Each is refused by name, at once.
TEST(FileInputStreamTest, OnlyRegularFilesAreRead) {
    TemporaryFolder dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
    // The device name is wrapped in std::string because the braced list needs one element type for
    // its deduction.
    for (std::string const& path : {dir.file("pipe"), std::string("/dev/zero"), dir.file("folder")}) {
        EXPECT_EQ(messageOf([&] { FileInputStream stream(FilePath(String(path.c_str()))); }),
                  "'" + path + "' is not a regular file and cannot be read as one");
    }
}

TEST(FileStreamTest, WritesTruncateAndAppendKeeps) {
    TemporaryFolder dir;
    std::string const path = dir.file("f.bin");
    writeFile(path, "old content");
    {
        // Opening without flags empties the file. If the old eleven bytes stayed, writing "hello"
        // over them would leave "helloontent".
        FileOutputStream out(dir.filePath("f.bin"));
        EXPECT_EQ(out.tellp(), 0);
        writeText(out, "hello");
    }
    EXPECT_EQ(readFile(path), "hello");
    {
        FileOutputStream out(dir.filePath("f.bin"), FileOutputStream::APPEND);
        // Appending starts at the present end, so the five bytes of "hello" give position 5 before
        // anything is written.
        EXPECT_EQ(out.tellp(), 5);
        writeText(out, " world");
        out.close();
    }
    EXPECT_EQ(readFile(path), "hello world");
    {
        FileOutputStream out(dir.filePath("f.bin"));
        // The file was just emptied, so position 3 lies past its end and the gap reads back as
        // three zero bytes. The expected string needs its explicit length 4, since a literal
        // starting with a zero byte would otherwise count as empty.
        out.seekp(3, SeekOrigin::Begin);
        writeText(out, "x");
    }
    EXPECT_EQ(readFile(path), std::string("\0\0\0x", 4));
}

TEST(FileStreamTest, SecondWriterInThisProcessIsRefusedAndTheFirstWritersDataSurvives) {
    TemporaryFolder dir;
    FilePath const path = dir.filePath("locked.bin");
    writeFile(dir.file("locked.bin"), "earlier content");

    FileOutputStream first(path);
    writeText(first, "first writer");
    // Without this flush the text could still be in the stream when the file is read below, with
    // the lock still held.
    first.flush();
    // Flags 0 would empty the file, so the refusal has to come before any truncation; the later
    // check for "first writer" shows that it does.
    for (std::uint32_t const flags : {0u, FileOutputStream::APPEND}) {
        EXPECT_EQ(messageOf([&] { FileOutputStream second(path, flags); }), LOCK_REFUSED);
    }
    // Here the refusal comes from open(), so unlike a throwing constructor it leaves an object
    // behind that can be closed.
    FileOutputStream reopened;
    EXPECT_EQ(messageOf([&] { reopened.open(path); }), LOCK_REFUSED);
    // The refused stream holds its handle until closed; closing it keeps the holder's lock.
    reopened.close();
    EXPECT_EQ(readFile(dir.file("locked.bin")), "first writer");

    // Readers are never refused, and closing one leaves the lock in place.
    {
        // Under POSIX record locks, closing any descriptor of a file drops the locks its process
        // has on it. A reader's close could therefore cost the writer its lock, which is why a
        // second writer is tried again afterwards.
        FileInputStream reader(path);
        EXPECT_EQ(readAllBytes(reader), "first writer");
    }
    EXPECT_EQ(messageOf([&] { FileOutputStream second(path); }), LOCK_REFUSED);

    writeText(first, " and more");
    first.close();
    EXPECT_EQ(readFile(dir.file("locked.bin")), "first writer and more");

    // Once the holder is closed the lock is free, and this open empties the file: "next" replaces
    // all 21 earlier bytes.
    FileOutputStream afterwards(path);
    writeText(afterwards, "next");
    afterwards.close();
    EXPECT_EQ(readFile(dir.file("locked.bin")), "next");
}

// Runs only when started by the test below, in a process of its own: tries to write the file named
// by the environment and expects what the parent asked for.
TEST(FileStreamChildTest, DISABLED_WriterOfTheNamedFile) {
    // Both variables come from runChildWriter. Run by hand without them, the test stops at the
    // asserts before a null pointer is turned into a string.
    char const* const path = std::getenv("TESSRA_LOCK_TEST_FILE");
    char const* const expect = std::getenv("TESSRA_LOCK_TEST_EXPECT");
    ASSERT_NE(path, nullptr);
    ASSERT_NE(expect, nullptr);
    FilePath const file{String(path)};
    {
        // Done in both modes: reading has to work even while the parent holds the lock.
        FileInputStream reader(file);
        EXPECT_EQ(readAllBytes(reader), "parent data");
    }
    if (std::string(expect) == "refused") {
        EXPECT_EQ(messageOf([&] { FileOutputStream second(file); }), LOCK_REFUSED);
    } else {
        FileOutputStream second(file, FileOutputStream::APPEND);
        writeText(second, " child data");
    }
}

namespace {

// Forks, turns the child into a fresh run of this executable limited to the one disabled test, and
// waits for it. The result is 0 when that run passed, 127 when execl failed and -1 when a signal
// ended the child. The variables are set after the fork, so the parent's environment stays as it
// was.
int runChildWriter(std::string const& path, std::string const& expect) {
    pid_t const child = ::fork();
    if (child == 0) {
        ::setenv("TESSRA_LOCK_TEST_FILE", path.c_str(), 1);
        ::setenv("TESSRA_LOCK_TEST_EXPECT", expect.c_str(), 1);
        ::execl("/proc/self/exe", "child", "--gtest_also_run_disabled_tests",
                "--gtest_filter=FileStreamChildTest.DISABLED_WriterOfTheNamedFile", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(FileStreamTest, WriterInAnotherProcessIsRefusedWhileTheLockIsHeld) {
    TemporaryFolder dir;
    std::string const path = dir.file("shared.bin");
    {
        FileOutputStream holder(FilePath(String(path.c_str())));
        writeText(holder, "parent data");
        // The child reads the file while this stream is still open, so the text has to be on its
        // way to the file by now.
        holder.flush();
        EXPECT_EQ(runChildWriter(path, "refused"), 0);
        EXPECT_EQ(readFile(path), "parent data");
    }
    // The holder was destroyed at the end of the block, which released the lock, so the child may
    // append.
    EXPECT_EQ(runChildWriter(path, "granted"), 0);
    EXPECT_EQ(readFile(path), "parent data child data");
}

TEST(FileInputStreamTest, SeeksStayWithinTheSizeAtOpen) {
    TemporaryFolder dir;
    std::string const path = dir.file("f.bin");
    writeFile(path, "0123456789");
    FileInputStream stream(dir.filePath("f.bin"));

    struct Case {
        std::int64_t offset;
        SeekOrigin origin;
        std::int64_t position; // -1: refused
    };
    // The rows share one stream, so their order matters: End -3 leaves 7, Current +2 gives 9,
    // another +2 would be 11 and is refused, and -9 from 9 gives 0. Position 10, the size itself,
    // is allowed.
    Case const cases[] = {
        {4, SeekOrigin::Begin, 4},    {10, SeekOrigin::Begin, 10}, {11, SeekOrigin::Begin, -1},
        {-1, SeekOrigin::Begin, -1},  {0, SeekOrigin::End, 10},    {1, SeekOrigin::End, -1},
        {-3, SeekOrigin::End, 7},     {2, SeekOrigin::Current, 9}, {2, SeekOrigin::Current, -1},
        {-9, SeekOrigin::Current, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.offset);
        std::int64_t const before = stream.tellg();
        if (c.position < 0) {
            EXPECT_EQ(messageOf([&] { stream.seekg(c.offset, c.origin); }), accessMessage(path));
            EXPECT_EQ(stream.tellg(), before);
        } else {
            stream.seekg(c.offset, c.origin);
            EXPECT_EQ(stream.tellg(), c.position);
        }
    }
    // With a start position of 0, rfind can match only at the beginning, so this tests for a
    // prefix and leaves the rest of the message open.
    EXPECT_EQ(messageOf([&] { stream.seekg(0, SeekOrigin(7)); }).rfind("STOP@", 0), 0u);

    // Growth behind the stream is not followed.
    writeFile(path, "0123456789abc");
    // The file now has 13 bytes, yet 12 is refused because the limit is still the 10 bytes found
    // at open.
    EXPECT_EQ(messageOf([&] { stream.seekg(12, SeekOrigin::Begin); }), accessMessage(path));
}

TEST(FileInputStreamTest, EndOfFileOnlyAfterAReadPastTheEnd) {
    TemporaryFolder dir;
    writeFile(dir.file("f.bin"), "abc");
    FileInputStream stream(dir.filePath("f.bin"));
    // Reading exactly the three bytes does not set the flag; it takes a read that comes up short.
    EXPECT_EQ(readBytes(stream, 3), "abc");
    EXPECT_FALSE(stream.eof());
    EXPECT_EQ(readBytes(stream, 1), "");
    EXPECT_TRUE(stream.eof());
    // The position is 3 before and after this seek, so it is the seek itself that clears the flag.
    stream.seekg(0, SeekOrigin::End);
    EXPECT_FALSE(stream.eof());
    EXPECT_EQ(readBytes(stream, 1), "");
    // A put-back is a backward seek and clears the end again.
    stream.putBack("c", 1);
    EXPECT_FALSE(stream.eof());
    // The put-back moved the position from 3 to 2, so only one of the four requested bytes is
    // there.
    EXPECT_EQ(readBytes(stream, 4), "c");
}

TEST(FileStreamTest, ClosedStreamsRefuseEveryOperation) {
    TemporaryFolder dir;
    writeFile(dir.file("f.bin"), "abc");
    FileInputStream in(dir.filePath("f.bin"));
    in.close();
    FileOutputStream out(dir.filePath("g.bin"));
    out.close();
    char buffer[4];
    EXPECT_EQ(messageOf([&] { in.close(); }), "FileStream has not been opened.");
    EXPECT_EQ(messageOf([&] { out.close(); }), "FileStream has not been opened.");
    EXPECT_EQ(messageOf([&] { in.read(buffer, 1); }), NOT_OPENED);
    EXPECT_EQ(messageOf([&] { in.eof(); }), NOT_OPENED);
    EXPECT_EQ(messageOf([&] { in.tellg(); }), NOT_OPENED);
    // Offset 0 fits a size of 0, so this seek gets as far as the check for an open file.
    EXPECT_EQ(messageOf([&] { in.seekg(0, SeekOrigin::Begin); }), NOT_OPENED);
    // The target is checked against the size first, which is 0 while closed.
    EXPECT_EQ(messageOf([&] { in.seekg(1, SeekOrigin::Begin); }), accessMessage(""));
    EXPECT_EQ(messageOf([&] { out.write("x", 1); }), NOT_OPENED);
    EXPECT_EQ(messageOf([&] { out.flush(); }), NOT_OPENED);
    EXPECT_EQ(messageOf([&] { out.tellp(); }), NOT_OPENED);
    EXPECT_EQ(messageOf([&] { out.seekp(0, SeekOrigin::Begin); }), NOT_OPENED);
    // A closed stream can be opened again.
    in.open(dir.filePath("f.bin"));
    EXPECT_EQ(readAllBytes(in), "abc");
}

TEST(FileStreamTest, MovesTakeTheFileAndLeaveTheSourceClosed) {
    TemporaryFolder dir;
    writeFile(dir.file("a.bin"), "0123456789");
    writeFile(dir.file("b.bin"), "xy");
    FileInputStream source(dir.filePath("a.bin"));
    source.seekg(4, SeekOrigin::Begin);
    FileInputStream moved(std::move(source));
    EXPECT_EQ(moved.tellg(), 4);
    // The size limit moves along with the file: 10 is accepted and 11 refused, as on the source.
    moved.seekg(10, SeekOrigin::Begin);
    EXPECT_THROW(moved.seekg(11, SeekOrigin::Begin), Exception);
    char buffer[1];
    EXPECT_EQ(messageOf([&] { source.read(buffer, 1); }), NOT_OPENED);

    FileInputStream other(dir.filePath("b.bin"));
    // The target was open on the two-byte b.bin, so position 10 can only have come from a.bin.
    other = std::move(moved);
    EXPECT_EQ(other.tellg(), 10);
    EXPECT_FALSE(moved.isOpen());

    // A moved writer keeps the lock; the moved-from one holds nothing.
    FileOutputStream writer(dir.filePath("c.bin"));
    FileOutputStream movedWriter(std::move(writer));
    EXPECT_EQ(messageOf([&] { FileOutputStream second(dir.filePath("c.bin")); }), LOCK_REFUSED);
    writeText(movedWriter, "moved");
    movedWriter.close();
    EXPECT_EQ(readFile(dir.file("c.bin")), "moved");
}

TEST(FileOutputStreamTest, FailedFlushAndDevicesThatCannotBeTruncated) {
    FilePath const full{String("/dev/full")};
    // Opening has to succeed although a device cannot be truncated.
    FileOutputStream out(full);
    // Three bytes stay in the stream, so the full device is noticed only at the flush.
    out.write("abc", 3);
    // The messages name the system's reason.
    EXPECT_EQ(messageOf([&] { out.flush(); }), accessMessage("/dev/full") + ": No space left on device");
    // One mebibyte is more than the stream holds back, so here write() itself reports the failure.
    std::string const large(1 << 20, 'x');
    EXPECT_EQ(messageOf([&] { out.write(large.data(), std::int64_t(large.size())); }),
              accessMessage("/dev/full") + ": No space left on device");
}

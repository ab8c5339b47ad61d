/*
 * Checks FileWriter against real files: the bytes it writes, how its open modes treat earlier
 * content, the lock that refuses a second writer, and the text of its errors. Most tests write
 * inside an inner block, so that the writer's destructor closes the file before readFile compares
 * the whole content. Failures are caught by messageOf and compared as exact strings, with "<no
 * exception>" standing for a call that threw nothing. The device tests rely on Linux's /dev/null
 * and /dev/full.
 */
#include "base/io/FileWriter.h"
#include "base/common/Exception.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tessra;
using Tessra::Testing::readFile;
using Tessra::Testing::TemporaryFolder;
using Tessra::Testing::writeFile;

namespace {

// Compared for equality with the thrown message, so the wording must match it to the letter, odd
// grammar included.
std::string const LOCK_REFUSED =
    "FileWriter can't been opened for writing to the file that is already opened for writing.";

using Tessra::Testing::messageOf;

} // namespace

TEST(FileWriterTest, WritesTextsAsUtf8AndNumbersInTheCFormat) {
    TemporaryFolder dir;
    {
        FileWriter writer(dir.filePath("out.txt"), 0);
        writer << String(L"gr\u00fc\u00df \u20ac") << EOL;
        writer << "narrow" << ' ' << 'c' << EOL;
        writer << -42 << ' ' << 0 << ' ' << 2147483647 << EOL;
        // 18446744073709551615 is 2^64 - 1, so a narrower conversion would show. 3.14159 becomes
        // "3.14", which the width of 5 pads to " 3.14".
        writer.print("%llu|%5.2f", 18446744073709551615ull, 3.14159);
        writer << EOL;
    }
    // In UTF-8 the u-umlaut and the sharp s take two bytes each and the euro sign three. EOL comes
    // out as a single "\n".
    EXPECT_EQ(readFile(dir.file("out.txt")), "gr\xc3\xbc\xc3\x9f \xe2\x82\xac\n"
                                             "narrow c\n"
                                             "-42 0 2147483647\n"
                                             "18446744073709551615| 3.14\n");
}

TEST(FileWriterTest, FloatsHaveSixSignificantDigits) {
    struct Case {
        float value;
        char const* text;
    };
    // The cases sit on both sides of the switch to an exponent: 0.0001 stays plain while 1e-05
    // does not, and 1e+06 already needs one. 1234567 has seven digits and is rounded to
    // 1.23457e+06.
    Case const cases[] = {
        {2.2f, "2.2"},     {20.f, "20"},    {0.0001f, "0.0001"}, {1e-05f, "1e-05"},
        {1e+06f, "1e+06"}, {-0.5f, "-0.5"}, {0.f, "0"},          {1234567.f, "1.23457e+06"},
    };
    TemporaryFolder dir;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        {
            // Mode 0 empties f.txt on each pass, so the cases can share one file without seeing
            // the text of the case before.
            FileWriter writer(dir.filePath("f.txt"), 0);
            writer << c.value;
        }
        EXPECT_EQ(readFile(dir.file("f.txt")), c.text);
    }
}

TEST(FileWriterTest, ModeZeroEmptiesTheFileAndAppendKeepsIt) {
    TemporaryFolder dir;
    writeFile(dir.file("log.txt"), "old\n");
    {
        FileWriter writer(dir.filePath("log.txt"), FileWriter::APPEND);
        writer << "new" << EOL;
    }
    EXPECT_EQ(readFile(dir.file("log.txt")), "old\nnew\n");
    {
        FileWriter writer(dir.filePath("log.txt"), 0);
        writer << "only";
    }
    EXPECT_EQ(readFile(dir.file("log.txt")), "only");
    // Bits other than APPEND and EXISTING change nothing.
    {
        // 0xFC sets bits 2 to 7 and leaves the lowest two clear, so the result must equal a plain
        // append: "only" becomes "only+".
        FileWriter writer(dir.filePath("log.txt"), 0xFCu | FileWriter::APPEND);
        writer << "+";
    }
    EXPECT_EQ(readFile(dir.file("log.txt")), "only+");
}

// A writer of an existing file only, as a replacement's lock on its target is, writes the file that
// is there and fails where it has gone, making none.
TEST(FileWriterTest, AnOpenOfAnExistingFileOnlyMakesNone) {
    TemporaryFolder dir;
    writeFile(dir.file("there.txt"), "old");
    {
        FileWriter writer(dir.filePath("there.txt"), FileWriter::APPEND | FileWriter::EXISTING);
        writer << "+";
    }
    EXPECT_EQ(readFile(dir.file("there.txt")), "old+");
    EXPECT_EQ(messageOf([&] { FileWriter(dir.filePath("gone.txt"), FileWriter::APPEND | FileWriter::EXISTING); }),
              "Cannot open/read/write file '" + dir.file("gone.txt") + "': No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(dir.file("gone.txt")));
}

TEST(FileWriterTest, SecondWriterOfAHeldFileIsRefusedWithoutEmptyingIt) {
    TemporaryFolder dir;
    FilePath const path = dir.filePath("held.txt");
    writeFile(dir.file("held.txt"), "earlier text");
    {
        FileWriter holder(path, FileWriter::APPEND);
        // Mode 0 would empty the file, so the refusal has to come before any truncation. The final
        // content, which still starts with "earlier text", proves that it does.
        EXPECT_EQ(messageOf([&] { FileWriter second(path, 0); }), LOCK_REFUSED);
        EXPECT_EQ(messageOf([&] { FileWriter second(path, FileWriter::APPEND); }), LOCK_REFUSED);
        FileWriter reopened;
        EXPECT_EQ(messageOf([&] { reopened.open(path, 0); }), LOCK_REFUSED);
        // A refused open leaves the writer closed and without a path, not half attached to the
        // held file.
        EXPECT_FALSE(reopened.isOpen());
        EXPECT_TRUE(reopened.path().isEmpty());
        holder << " goes on";
    }
    EXPECT_EQ(readFile(dir.file("held.txt")), "earlier text goes on");

    // The lock went with the holder.
    FileWriter next(path, FileWriter::APPEND);
    next << ".";
    next.close();
    EXPECT_EQ(readFile(dir.file("held.txt")), "earlier text goes on.");
}

// A device keeps nothing of what is written to it: any number of writers share it, as two runs
// that write /dev/null or /dev/full at once do, and each gets the device's own answer.
TEST(FileWriterTest, WritersShareADevice) {
    FileWriter null(FilePath(String("/dev/null")), 0);
    FileWriter otherNull(FilePath(String("/dev/null")), 0);
    null << "discarded";
    otherNull << "discarded too";
    EXPECT_EQ(messageOf([&] { null.close(); }), "<no exception>");
    EXPECT_EQ(messageOf([&] { otherNull.close(); }), "<no exception>");
    FileWriter full(FilePath(String("/dev/full")), 0);
    FileWriter otherFull(FilePath(String("/dev/full")), 0);
    // The write itself must not throw here, as it stands outside messageOf; the device's error is
    // expected from close.
    otherFull << "lost" << EOL;
    EXPECT_EQ(messageOf([&] { otherFull.close(); }),
              "Cannot open/read/write file '/dev/full': No space left on device");
    EXPECT_TRUE(full.isOpen());
}

TEST(FileWriterTest, OpeningAgainClosesTheFirstFile) {
    TemporaryFolder dir;
    FileWriter writer(dir.filePath("a.txt"), 0);
    writer << "a";
    writer.open(dir.filePath("b.txt"), 0);
    writer << "b";
    // Readable while the writer is still alive, because the second open has already flushed and
    // closed a.txt.
    EXPECT_EQ(readFile(dir.file("a.txt")), "a");
    EXPECT_EQ(writer.path(), dir.filePath("b.txt"));
    // a.txt is free again.
    FileWriter other(dir.filePath("a.txt"), FileWriter::APPEND);
    other << "!";
    other.close();
    writer.close();
    EXPECT_EQ(readFile(dir.file("a.txt")), "a!");
    EXPECT_EQ(readFile(dir.file("b.txt")), "b");
}

TEST(FileWriterTest, FailuresNameTheFile) {
    TemporaryFolder dir;
    EXPECT_EQ(messageOf([&] { FileWriter writer(dir.filePath("no/such/dir.txt"), 0); }),
              "Cannot open/read/write file '" + dir.file("no/such/dir.txt") + "': No such file or directory");

    FileWriter closed;
    EXPECT_FALSE(closed.isOpen());
    EXPECT_EQ(messageOf([&] { closed << "text"; }), "FileWriter has not been opened.");
    EXPECT_EQ(messageOf([&] { closed << EOL; }), "FileWriter has not been opened.");
    // Closing a writer that was never opened does nothing, whereas writing to it throws.
    EXPECT_EQ(messageOf([&] { closed.close(); }), "<no exception>");
}

TEST(FileWriterTest, CloseReportsTextThatDidNotReachTheFile) {
    FileWriter writer(FilePath(String("/dev/full")), 0);
    writer << "lost" << EOL;
    EXPECT_EQ(messageOf([&] { writer.close(); }), "Cannot open/read/write file '/dev/full': No space left on device");
    // Even a close that throws leaves the writer closed.
    EXPECT_FALSE(writer.isOpen());
}

/*
 * Exercises input streams over memory blocks and owned arrays, then wrappers that forward to
 * another stream, mostly by comparing the bytes read, the position and the end flag after each
 * step. Within a test the steps share one stream, so each expectation depends on the position left
 * by the reads, seeks and put-backs before it. Failures are compared through their message text
 * where the wording matters. The forwarding tests destroy the wrapper first and then use the inner
 * stream directly, to show that it outlives its wrapper.
 */
#include "base/common/AutoPtr.h"
#include "base/io/ArrayInputStream.h"
#include "base/io/FileInputStream.h"
#include "base/io/ForwardingStream.h"
#include "base/io/MemoryInputStream.h"
#include "tests/base/io/StreamFixtures.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace Tessra;
using namespace Tessra::Io;
using Tessra::Io::Testing::PlainSource;
using Tessra::Io::Testing::readAllBytes;
using Tessra::Io::Testing::readBytes;
using Tessra::Testing::StringSink;
using Tessra::Testing::TemporaryFolder;
using Tessra::Testing::writeFile;

namespace {

// Compared whole with the thrown message, so it has to match character for character.
std::string const UNINITIALISED = "Using unitialized MemoryInputStream";

using Tessra::Testing::messageOf;

} // namespace

TEST(MemoryInputStreamTest, EndOfDataOnlyAfterAReadPastTheEnd) {
    char const bytes[] = "0123456789";
    // The length leaves out the literal's terminating zero, the eleventh byte of the array.
    MemoryInputStream stream(bytes, 10);
    EXPECT_EQ(readBytes(stream, 10), "0123456789");
    EXPECT_FALSE(stream.eof());
    EXPECT_EQ(readBytes(stream, 1), "");
    EXPECT_TRUE(stream.eof());
    stream.seekg(0, SeekOrigin::Begin);
    EXPECT_FALSE(stream.eof());
    EXPECT_EQ(readBytes(stream, 12), "0123456789");
    EXPECT_TRUE(stream.eof());
}

TEST(MemoryInputStreamTest, SeeksStayInsideTheBlock) {
    char const bytes[] = "0123456789";
    std::string const outside = "MemoryInputStream: seeking outside memory boundaries.";
    MemoryInputStream stream(bytes, 10);
    struct Case {
        std::int64_t offset;
        SeekOrigin origin;
        std::int64_t position; // -1: refused
    };
    // The rows run in order on one stream, so reordering them changes the results relative to
    // Current. From 5, an offset of -6 would reach -1 and is refused; the position stays 5, so -5
    // then reaches 0. End offsets count from 10, so 1 would reach 11 and is refused.
    Case const cases[] = {
        {10, SeekOrigin::Begin, 10}, {11, SeekOrigin::Begin, -1}, {-1, SeekOrigin::Begin, -1},
        {5, SeekOrigin::Begin, 5},   {-6, SeekOrigin::Current, -1}, {-5, SeekOrigin::Current, 0},
        {0, SeekOrigin::End, 10},    {1, SeekOrigin::End, -1},    {-10, SeekOrigin::End, 0},
        {-11, SeekOrigin::End, -1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.offset);
        std::int64_t const before = stream.tellg();
        if (c.position < 0) {
            EXPECT_EQ(messageOf([&] { stream.seekg(c.offset, c.origin); }), outside);
            EXPECT_EQ(stream.tellg(), before);
        } else {
            stream.seekg(c.offset, c.origin);
            EXPECT_EQ(stream.tellg(), c.position);
        }
    }
    // Searching backwards from index 0 can match only at the start, so this checks the prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(messageOf([&] { stream.seekg(0, SeekOrigin(3)); }).rfind("STOP@", 0), 0u);
}

TEST(MemoryInputStreamTest, BlocksAndTheUninitialisedState) {
    char buffer[4];
    MemoryInputStream unset;
    MemoryInputStream nullBlock(nullptr, 5);
    for (MemoryInputStream* stream : {&unset, &nullBlock}) {
        EXPECT_EQ(messageOf([&] { stream->tellg(); }), UNINITIALISED);
        EXPECT_EQ(messageOf([&] { stream->read(buffer, 1); }), UNINITIALISED);
        EXPECT_EQ(messageOf([&] { stream->eof(); }), UNINITIALISED);
        EXPECT_EQ(messageOf([&] { stream->seekg(0, SeekOrigin::Begin); }), UNINITIALISED);
    }
    // A block of size 0 is a valid empty stream.
    MemoryInputStream empty("", 0);
    EXPECT_EQ(readBytes(empty, 1), "");
    EXPECT_TRUE(empty.eof());

    char const first[] = "abcdef";
    char const second[] = "xyz";
    MemoryInputStream stream(first, 6);
    // Asking for 8 of 6 bytes raises the end flag, which gives set() something to clear.
    EXPECT_EQ(readBytes(stream, 8), "abcdef");
    stream.set(second, 3);
    EXPECT_FALSE(stream.eof());
    EXPECT_EQ(stream.tellg(), 0);
    EXPECT_EQ(readBytes(stream, 3), "xyz");
}

TEST(ArrayInputStreamTest, OwnsItsBytes) {
    Array<std::uint8_t, HeapAllocator, std::int64_t> bytes(4);
    for (std::int64_t i = 0; i < 4; ++i) {
        bytes[i] = std::uint8_t('a' + i);
    }
    auto stream = makeAutoPtr<ArrayInputStream<>>(std::move(bytes));
    // A size of 0 shows that the array was moved into the stream, not copied.
    EXPECT_EQ(bytes.size(), 0);
    stream->seekg(1, SeekOrigin::Begin);
    EXPECT_EQ(readAllBytes(*stream), "bcd");

    ArrayInputStream<> empty{Array<std::uint8_t, HeapAllocator, std::int64_t>()};
    char buffer[1];
    // An empty array counts as uninitialised, unlike the non-null block of size 0 in the test
    // above.
    EXPECT_EQ(messageOf([&] { empty.read(buffer, 1); }), UNINITIALISED);
}

TEST(ForwardingBinaryInputStreamTest, PassesReadsPutBackAndEndToTheInnerStream) {
    TemporaryFolder dir;
    writeFile(dir.file("f.bin"), "0123456789");
    FileInputStream file(dir.filePath("f.bin"));
    {
        ForwardingBinaryInputStream forward(file);
        EXPECT_EQ(readBytes(forward, 4), "0123");
        forward.putBack("23", 2);
        // Four bytes read less two put back leave the file itself at 2, so the next read yields
        // the eight bytes from there.
        EXPECT_EQ(file.tellg(), 2);
        EXPECT_EQ(readBytes(forward, 20), "23456789");
        EXPECT_TRUE(forward.eof());
    }
    // The inner stream stays open and usable.
    file.seekg(8, SeekOrigin::Begin);
    EXPECT_EQ(readAllBytes(file), "89");

    PlainSource plain("abcdef");
    {
        auto forward = makeAutoPtr<ForwardingBinaryInputStream>(plain);
        EXPECT_EQ(readBytes(*forward, 3), "abc");
        forward->putBack("bc", 2);
        EXPECT_FALSE(forward->eof());
        // Only one byte is still consumed here, 3 read less 2 put back, so putting back three must
        // throw. The inner stream then continues at "b", unchanged by the failed call.
        EXPECT_THROW(forward->putBack("abc", 3), Exception);
    }
    EXPECT_EQ(readAllBytes(plain), "bcdef");
}

TEST(ForwardingBinaryOutputStreamTest, PassesWritesAndFlushes) {
    std::string bytes;
    StringSink sink(bytes);
    {
        auto forward = makeAutoPtr<ForwardingBinaryOutputStream>(sink);
        forward->write("abc", 3);
        forward->write("abc", 0);
        forward->flush();
    }
    sink.write("d", 1);
    EXPECT_EQ(bytes, "abcd");
    // The two writes are "abc" and "d"; the zero-length write adds none.
    EXPECT_EQ(sink.writes(), 2);
    // Destroying the wrapper adds no flush to the explicit one.
    EXPECT_EQ(sink.flushes(), 1);
}
